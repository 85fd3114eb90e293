// Musical time: transports counting ticks (a resolution of them to a quarter note) at
// a tempo, the units time values are written in and the conversions between them,
// and entries scheduled at ticks of a transport.
#ifndef KEL_ITM_H
#define KEL_ITM_H

#include "kernel/kel_types.h"
#include "sched/kel_sched.h"

KEL_BEGIN_C

typedef struct _itm t_itm;
typedef struct _itmclock t_itmclock;

// A clock source: the callbacks a transport takes its ticks, state, tempo, time
// signature and sample rate from. Code that drives transports from outside fills the
// callbacks of a named source in place.
typedef struct _itm_clocksource {
    t_object ob;
    void (*getticks)(struct _itm_clocksource* cs, t_itm* x, double* ticks);
    long (*getstate)(struct _itm_clocksource* cs, t_itm* x);
    t_symbol* name;
    void* reserved;
    void (*gettempo)(struct _itm_clocksource* cs, t_itm* x, double* tempo);
    void (*gettimesig)(struct _itm_clocksource* cs, t_itm* x, long* num, long* den);
    void (*getsr)(struct _itm_clocksource* cs, t_itm* x, double* sr);
} t_itm_clocksource;

// The record an outside host reads (128 bytes, little-endian, layout fixed).
typedef struct _itm_hostsync {
    t_atom_long unused0;
    t_atom_long zero8;
    t_atom_long zero16;
    double ppqpos;            // ticks / resolution
    t_atom_long num;
    t_atom_long den;
    float beatlength;         // 4 / den
    float reserved;
    t_atom_long beat;         // from 1
    t_atom_long bar;          // from 1
    double units;             // units within the beat / resolution
    double sampsperquarter;
    t_atom_long state;
    t_atom_long flags;
    void (*refresh)(struct _itm_hostsync* record);
    t_itm* owner;
    double tempo;
} t_itm_hostsync;

// A bars.beats.units value as given.
typedef struct _itm_bbu {
    t_atom_long bars;
    t_atom_long beats;
    t_atom_long units;
} t_itm_bbu;

// Parse and format flags (the time object's flags).
enum {
    ITM_FLAG_POSITION = 0x1,
    ITM_FLAG_TICKS = 0x2,
    ITM_FLAG_MS = 0x4,
    ITM_FLAG_NOUNIT = 0x1000,
    ITM_FLAG_POSITIVE = 0x4000,
};

// ---- transports ----
KEL_API void itm_initclass(void);
KEL_API t_itm* itm_new(t_symbol* name, t_scheduler* s, t_symbol* clocksourcename);
KEL_API t_itm* itm_getglobal(void);
KEL_API t_itm* itm_getnamed(t_symbol* name, t_scheduler* s, t_symbol* clocksourcename, long create);
KEL_API t_itm* itm_getfromarg(t_object* o, t_symbol* name);
KEL_API void itm_reference(t_itm* x);
KEL_API void itm_dereference(t_itm* x);
KEL_API t_symbol* itm_getname(t_itm* x);
KEL_API t_scheduler* itm_getscheduler(t_itm* x);
KEL_API void itm_setresolution(double ticksperquarter);
KEL_API double itm_getresolution(void);
KEL_API t_itm_clocksource* itm_clocksource_getnamed(t_symbol* name, long create);
// The names of all clock sources; the caller frees the array with sysmem_freeptr.
KEL_API void itm_getclocksources(long* count, t_symbol*** names);
KEL_API void itm_clocksource_assign(t_itm* x, t_symbol* name);
KEL_API long itm_getstate(t_itm* x);
KEL_API double itm_getticks(t_itm* x);
KEL_API double itm_gettempo(t_itm* x);
KEL_API double itm_getsr(t_itm* x);
KEL_API void itm_gettimesignature(t_itm* x, long* num, long* den);
KEL_API void itm_settimesignature(t_itm* x, long num, long den);
KEL_API void itm_settimesignature_base(t_itm* x, long num, long den, long bar, double tick);
KEL_API void itm_settimesigorigin(t_itm* x, double oldticks, double newticks);
// The origin of the current time signature: tick, bar, beat, units.
KEL_API void itm_gettimesigorigin(t_itm* x, double* tick, long* bar, long* beat, double* units);
KEL_API double itm_gettime(void);
KEL_API void itm_sync(t_itm* x);
KEL_API void itm_pause(t_itm* x);
KEL_API void itm_resume(t_itm* x);
KEL_API void itm_updatestate(t_itm* x, void* state);
KEL_API void itm_seek(t_itm* x, double oldticks, double newticks);
KEL_API double itm_nextunit(t_itm* x, double interval);
KEL_API double itm_nextbeat(t_itm* x);
KEL_API t_kel_err itm_notify(t_itm* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
KEL_API void itm_dump(t_itm* x);
KEL_API void itm_syncproc(t_itm_hostsync* record);
KEL_API t_itm_hostsync* itm_gethostsync(t_itm* x);
// The "tempo" attribute's setter as code calls it.
KEL_API void itm_settempo(t_itm* x, double tempo);

// ---- units and conversions ----
KEL_API long itm_validunit(t_symbol* unit);
KEL_API long itm_isunitfixed(t_symbol* unit);
KEL_API double itm_tickstoms(t_itm* x, double ticks);
KEL_API double itm_mstoticks(t_itm* x, double ms);
KEL_API double itm_mstosamps(t_itm* x, double ms);
KEL_API double itm_sampstoms(t_itm* x, double samples);
KEL_API double itm_tickstosamps(t_itm* x, double ticks);
KEL_API void itm_tickstobarbeatunits_timesig(long num, long den, long* bars, long* beats, double* units,
                                             long onebased, double ticks);
KEL_API void itm_barbeatunitstoticks_timesig(long num, long den, long bars, long beats, double* ticks, long onebased,
                                             double units);
KEL_API void itm_tickstobarbeatunits(t_itm* x, long* bars, long* beats, double* units, long position, double ticks);
KEL_API void itm_barbeatunitstoticks(t_itm* x, long bars, long beats, double* ticks, long position, double units);
KEL_API void itm_tickstobarbeatunits_relative(t_itm* x, long* bars, long* beats, double* units, double ticks);
KEL_API void itm_barbeatunitstoticks_relative(t_itm* x, long bars, long beats, double* ticks, double units);
// The note-value table: ticks of a name (0 when unknown), the name of a tick count (null).
KEL_API double itm_notevalue_ticks(t_symbol* name);
KEL_API t_symbol* itm_notevalue_name(long ticks);

KEL_API long itm_parse(t_itm* x, long ac, t_atom* av, long flags, double* ticks, double* ms, t_symbol** unit,
                       t_itm_bbu* bbu, char* givenasbbu);
KEL_API long itm_parse_symbol(t_itm* x, t_symbol* s, long flags, double* ticks, double* ms, t_symbol* unit,
                              t_symbol** unitout, t_itm_bbu* bbu, char* givenasbbu);
KEL_API long itm_parse_symlist(t_itm* x, t_symbol* s, long flags, double* value, t_symbol** kind, t_itm_bbu* bbu,
                               char* givenasbbu);
KEL_API long itm_parse_list(t_itm* x, long ac, t_atom* av, long flags, double* ticks, double* ms, t_symbol* unit,
                            t_symbol** unitout, t_itm_bbu* bbu, char* givenasbbu);
KEL_API t_kel_err itm_format(t_itm* x, long flags, t_symbol* unit, long* ac, t_atom** av, double ms, double ticks);

// ---- entries ----
// Entries call fn(owner) at a tick of a transport; permanent ones stay in their list.
KEL_API t_itmclock* itmclock_new(t_object* owner, t_object* timeobj, method fn, void* word, long permanent);
KEL_API void itmclock_free(t_itmclock* e);
KEL_API void itmclock_set(t_itmclock* e, t_itm* x, void* eventlist, double tick);
KEL_API void itmclock_delay(t_itmclock* e, t_itm* x, void* eventlist, long interval, double delay);
KEL_API void itmclock_unset(t_itmclock* e);
KEL_API double itmclock_gettick(t_itmclock* e);
KEL_API t_itm* itmclock_getitm(t_itmclock* e);
KEL_API void itm_poke(t_itm* x, double tick);
KEL_API void itm_pokeperm(t_itm* x, t_itmclock* e);
KEL_API t_itmclock* itm_repoke(t_itm* x);
// Event lists are opaque; a null key is the permanent list.
KEL_API void* itm_getlistforeventlist(t_itm* x, void* key, long create);
KEL_API void* itm_getlist(t_itm* x, t_itmclock* e, long create);
KEL_API void* itm_switcheventlist(t_itm* x, void* key);
KEL_API void itm_deleteeventlist(t_itm* x, void* key);
KEL_API void itm_eventlistseek(t_itm* x);
KEL_API void itm_geteventlistnames(t_itm* x, long* count, t_symbol*** keys);
KEL_API void itm_updatepermtimesignature(t_itm* x);
// Entries of a list in order (for dumps and tests); the caller frees with sysmem_freeptr.
KEL_API long itm_listentries(void* list, long* count, t_itmclock*** entries);
KEL_API void* itm_getregularlist(t_itm* x);

KEL_END_C

#endif
