// The record head and port binding shared by the MIDI input and output classes.
#ifndef KEL_MIDI_COMMON_H
#define KEL_MIDI_COMMON_H

#include "kernel/kel.h"
#include "media/midi/kel_midi.h"

KEL_BEGIN_C

typedef struct _midihead {
    t_object m_ob;
    t_object* m_host;           // the patcher's plug-in host interface, or null
    t_midiportinfo* m_port;     // null: all ports (channel classes) or none (raw classes)
    t_through* m_through;       // input classes: the fan-out of the class
    t_atom_long m_direction;    // 1 input, 0 output
    t_atom_long m_boundid;      // the bound port's id + 1 when bound by name or letter
    short m_channel;
    short m_letter;
    short m_savedletter;
    char m_enabled;
    char m_pad[1];
    void* m_tap;                // input classes: the through's outlet, connected to this object
    void* m_sched;
} t_midihead;

// The constructor every MIDI class gives getmidiargs.
typedef void* (*t_midi_ctor)(t_atom_long portid, t_atom_long n1, t_atom_long n2, long count, short letter, short found);
KEL_API void* getmidiargs(t_midi_ctor ctor, long isinput, t_symbol* classname, long ac, t_atom* av);
KEL_API void midicommon_setup(t_midihead* x, t_atom_long portid, long channel, short letter, short found, long isinput);
KEL_API void midicommon_getport(t_midihead* x);
KEL_API void midicommon_free(t_midihead* x);

KEL_END_C

#ifdef __cplusplus
namespace kelmidiobj {
// The shared messages and the "name" attribute; portonly for "midiin" and "midiout".
void add_common_methods(t_class* c, long isinput, bool portonly);
// Joins the input fan-out named "##<family><class>##".
void join_through(t_midihead* x, const char* family, const char* classname);
} // namespace kelmidiobj
#endif

#endif
