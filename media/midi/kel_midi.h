// MIDI: the driver manager and its ports, the packet queue from driver threads to the
// scheduler, and the entry points the MIDI object classes share. Drivers are bundles
// that include this header; the records below are read by them at fixed places.
#ifndef KEL_MIDI_H
#define KEL_MIDI_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef struct _linklist t_linklist;

// One port of a driver. Drivers keep pointers to it and objects bind to it.
typedef struct _midiportinfo {
    t_symbol* p_name;
    t_object* p_driver;
    void* p_refcon;
    t_atom_long p_id;
    short p_abbrev;         // 0 none, 1..26 "a".."z"
    short p_offset;         // channel offset
    char p_enabled;         // read by driver threads
    char p_dynamic;
    char p_persistent;
    char p_deleted;
    t_atom_long p_data1;    // the driver's own word
    char p_driverflags;
    char p_reserved[7];
    // Input parse state, used by the packet dispatch only.
    t_atom_long p_type;     // running status type ((status >> 4) & 7), -1 for none
    t_atom_long p_channel;  // running status channel, offset included, 0-based
    t_atom_long p_insysex;
    t_atom_long p_length;   // the packet being delivered
    t_atom_long p_data;     // its bytes (a pointer)
    char p_mappingenabled;
} t_midiportinfo;

// What the MIDI input reports (a "midi" notification of the event notifier) for each
// message of a port whose mapping flag is on.
typedef struct _midi_eventnotification {
    unsigned char kind;   // 0 note off, 1 note on, 3 control change, 6 pitch bend
    unsigned char data1;
    unsigned char data2;
    t_atom_long channel;  // from 0 across ports, the port's offset included
    void* portid;
    short portnumber;     // 0 without a letter, 1 for "a" ...
} t_midi_eventnotification;

// The fields the manager reads of a driver instance: after the object header and two
// words of the driver's own, its name, its accept flag and its send routine.
typedef struct _mididriver t_mididriver;
typedef long (*t_mididriver_sendfn)(t_mididriver* d, t_midiportinfo* port, long count, long b1, long b2, long b3);
struct _mididriver {
    t_object d_ob;
    void* d_private[2];
    t_symbol* d_name;
    char d_accept;
    char d_pad[7];
    t_mididriver_sendfn d_send;
};

// Flags of sysmidi_createport.
enum { SYSMIDI_PORT_ENABLED = 1, SYSMIDI_PORT_DYNAMIC = 2, SYSMIDI_PORT_PERSISTENT = 4 };

// ---- for drivers ----
KEL_API t_midiportinfo* sysmidi_createport(t_atom_long id, void* refcon, t_symbol* name, t_object* driver, long isinput,
                                           long flags);
KEL_API void sysmidi_deletemarked(long isinput);
KEL_API t_atom_long sysmidi_uniqueid(void);
KEL_API long sysmidi_numinports(void);
KEL_API long sysmidi_numoutports(void);
KEL_API t_symbol* sysmidi_indextoname(long index, long isinput);
KEL_API void sysmidi_iterate(void (*fn)(t_midiportinfo* port, void* arg), void* arg, long isinput);
KEL_API t_midiportinfo* sysmidi_idtoport(t_atom_long id, long isinput);
KEL_API t_midiportinfo* sysmidi_nametoport(t_symbol* name, long isinput);
KEL_API t_midiportinfo* sysmidi_data1toport(t_atom_long value, long isinput);
KEL_API t_object* sysmidi_getinstance(void);
// Queues a received packet; any thread. Nothing without a manager or for a disabled port.
KEL_API void sysmidi_enqbigpacket(t_midiportinfo* port, const unsigned char* data, t_atom_long length, long stampflag,
                                  double timestamp);

// ---- for the MIDI objects and the rest of Kel ----
KEL_API void sysmidi_init(void);
// With on, sysmidi_init leaves the drivers to the first question about ports or drivers.
KEL_API void sysmidi_ondemand(long on);
KEL_API t_midiportinfo* sysmidi_nametoport_flags(t_symbol* name, long isinput, long substring);
KEL_API t_midiportinfo* sysmidi_abbrevtoport(long letter, long isinput);
KEL_API t_midiportinfo* sysmidi_offsettoport(long offset, long isinput);
KEL_API long sysmidi_idtooffset(t_atom_long id, long isinput);
KEL_API t_midiportinfo* sysmidi_indextoport(long index, long isinput);
KEL_API long sysmidi_porttoindex(t_midiportinfo* port, long isinput);
KEL_API t_atom_long sysmidi_parseport(t_symbol* name, long isinput, short* abbrev, short* found);
KEL_API long sysmidi_inchans(void);
KEL_API long sysmidi_outchans(void);
KEL_API long sysmidi_hasdriver(void);
KEL_API long sysmidi_usingdriver(void);
KEL_API void sysmidi_openports(t_object* x);
KEL_API void sysmidi_updateobjects(t_midiportinfo* port, long isinput);
KEL_API void sysmidi_doportenable(t_midiportinfo* port, long on);
KEL_API void sysmidi_domappingenable(t_midiportinfo* port, long on);
KEL_API long sysmidi_inputdialog(long portonly, t_midiportinfo** port);
KEL_API long sysmidi_outputdialog(long portonly, t_midiportinfo** port);
KEL_API void sysmidi_listportitems(long portonly, t_midiportinfo* current, long isinput, long* count, t_symbol*** items);
KEL_API t_symbol* sysmidi_getportname_decorated(t_midiportinfo* port);
KEL_API void sysmidi_listinfo(void);
KEL_API void sysmidi_stop(void);
KEL_API void sysmidi_setup(void);
// Frees the manager, its ports and its drivers (the quit task; tests restart with sysmidi_init).
KEL_API void sysmidi_free(void);
// The pop-up port chooser is shown by the interface layer: it gets the item texts
// (count of them) and the 1-based item to check, and answers the chosen item or 0.
typedef long (*t_sysmidi_popup_fn)(long count, t_symbol** items, long checked);
KEL_API t_sysmidi_popup_fn sysmidi_setpopup(t_sysmidi_popup_fn fn);

// ---- the packet queue ----
typedef struct _midipacketheader {
    t_midiportinfo* port;
    unsigned char flags;      // bit 7: stamp with the scheduler's time when taken
    unsigned char reserved[7];
    t_atom_long length;
    double time;
} t_midipacketheader;
typedef struct _midircvbuf {
    unsigned char inline_data[16];
    unsigned char* block;     // a longer packet; the taker frees it with sysmem_freeptr
} t_midircvbuf;
KEL_API long sysmidi_haspacket(void);
KEL_API long sysmidi_rcvpacket(t_midipacketheader* header, t_midircvbuf* buf);
KEL_API long sysmidi_sendbytes(t_midiportinfo* port, long count, long b1, long b2, long b3);
// Bytes the queue holds and its size now (for tests and the setup window).
KEL_API void sysmidi_fifoinfo(t_atom_long* ready, t_atom_long* size);
// Delivers one packet to the input objects at its time, keeping the port's running status.
KEL_API void sched_midipacket_scheduler(t_midiportinfo* port, unsigned char* data, t_atom_long length, void* sched,
                                        double time);

// ---- entry points of the MIDI input objects ----
KEL_API void midiin_sendinput(long kind, void* sched, t_midiportinfo* parse, t_midiportinfo* port,
                              const unsigned char* bytes, long count);
KEL_API void stdin_sendinput(void* sched, t_midiportinfo* parse, t_midiportinfo* port, const unsigned char* position);

// 1 while MIDI can still arrive for an object: the ports are open and an input object
// exists, or packets wait (a headless run does not end then).
KEL_API long sysmidi_listening(void);

// Every live MIDI object, for the port updates (the objects add and remove themselves).
KEL_API void sysmidi_addobject(t_object* x);
KEL_API void sysmidi_removeobject(t_object* x);

KEL_END_C

#endif
