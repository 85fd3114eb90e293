// The parameter map: each top-level patcher's table of mappings from event sources (MIDI
// controllers, notes and bends, computer keys, other registered source types) to its
// parameters by long name, with learn mode, the event path and its arithmetic, undoable
// edits, the saved forms, and MIDI feedback to motorised controllers.
#ifndef KEL_PARAM_MAP_H
#define KEL_PARAM_MAP_H

#include "data/dictionary.h"
#include "kernel/kel.h"
#include "media/midi/kel_midi.h"   // the MIDI input's notification
#include "ui/widgets/interface/kel_ui_hooks.h"   // the source colour

KEL_BEGIN_C

typedef struct _linklist t_linklist;

// Source flags: a switch that sends only on and off; data bytes that may be relative increments.
typedef enum _parameter_map_flags {
    PARAMETER_MAP_FLAG_SWITCH = 1,
    PARAMETER_MAP_FLAG_RELATIVE = 2
} t_parameter_map_flags;

// One mapping: copied by value; the map owns the stored ones.
typedef struct _parameter_mapinfo {
    t_object* patcher;
    t_symbol* srctype;
    t_symbol* srcname;
    t_symbol* dstname;
    double min;
    double max;
    double exponent;
    int64_t steps;
    uint32_t flags;
    char active;
    int32_t relative;
    int32_t trigger;
    int32_t pickup;
    double lastinput;
} t_parameter_mapinfo;

typedef struct _parameter_map_source t_parameter_map_source;

// One event on its way to every map; built on the stack.
typedef struct _parameter_map_sourceevent {
    t_symbol* srctype;
    t_symbol* srcname;
    void* rawevent;
    t_atom rawvalue;
    double value;
    t_parameter_map_source* source;
    uint32_t flags;
    char handled;
} t_parameter_map_sourceevent;


// Up to two three-byte messages.
typedef struct _midi_rawbytes {
    unsigned char bytes[6];
} t_midi_rawbytes;


// ---- set-up and the registry ----
KEL_API void parameter_map_init(void);
KEL_API long parameter_map_global_register(t_object* source, t_symbol* type, uint32_t flags);
KEL_API long parameter_map_global_verify_srctype(t_symbol* type);
KEL_API t_symbol* parameter_map_global_getsrctype(long index);
KEL_API long parameter_map_global_sourceevent_flags(t_symbol* type, t_symbol* name, void* raw, t_atom* rawvalue,
                                                    double value, long flags);
KEL_API t_object* parameter_map_global_get(void);

// ---- maps of patchers ----
KEL_API t_object* parameter_map_frompatcher(t_object* patcher, long create);
KEL_API t_object* parameter_map_initpatcher(t_object* patcher);
KEL_API t_kel_err parameter_map_appendtodictionary(t_object* patcher, t_dictionary* d);
KEL_API t_kel_err parameter_map_fromdictionary_direct(t_object* patcher, t_dictionary* d, char check);
KEL_API t_kel_err parameter_map_docreate_direct(t_object* patcher, t_dictionary* mapping);
KEL_API t_kel_err parameter_map_dodelete_direct(t_object* patcher, t_dictionary* mapping);
KEL_API t_kel_err parameter_map_doupdate_direct(t_object* patcher, t_dictionary* oldmapping, t_dictionary* newmapping);
KEL_API t_kel_err parameter_map_deletemap_forsource(t_object* patcher, t_symbol* type, t_symbol* param);
KEL_API t_kel_err parameter_map_deletemaps(t_object* patcher, t_linklist* records);
KEL_API t_kel_err parameter_map_active(t_object* patcher, t_parameter_mapinfo* record, unsigned long on);
KEL_API t_kel_err parameter_map_updatesrcdst(t_object* patcher, t_parameter_mapinfo* record, t_symbol* name, char which,
                                             t_parameter_mapinfo** out);
KEL_API t_kel_err parameter_map_updatemap(t_object* patcher, t_parameter_mapinfo* oldrecord, t_parameter_mapinfo* newrecord);
KEL_API long parameter_map_ismapped(t_object* patcher, t_symbol* type, t_symbol* param);
KEL_API long parameter_map_ismapping(t_object* patcher, t_symbol** type, t_jrgb* color);
KEL_API t_kel_err parameter_map_mappingenabled(t_object* patcher, t_symbol* type, unsigned long on);
KEL_API t_kel_err parameter_map_setlearning_forparameter(t_object* patcher, t_symbol* param);
// The mapping window: a new one filled with every mapping (for the drawer), or the map's own
// floating one, made when missing and shown.
KEL_API t_object* parameter_map_showmappings(t_object* patcher);
KEL_API t_object* parameter_map_showwindow(t_object* patcher);
KEL_API t_kel_err parameter_map_savemappings(t_object* patcher, const char* filename);
KEL_API t_kel_err parameter_map_loadmappings(t_object* patcher, const char* filename);
KEL_API t_kel_err parameter_map_valueof_set(t_object* patcher, t_symbol* param);
KEL_API long parameter_map_mapcount_forsource(t_object* patcher, t_symbol* type);
// The stored records of a type (or "all") as a new reference list, null when none.
KEL_API t_linklist* parameter_map_getmaps(t_object* map, t_symbol* type);
KEL_API t_symbol* parameter_map_readablesrcname_fromsrcname(t_symbol* type, t_symbol* name);
// A copy of the stored record of (type, parameter); -1 when there is none.
KEL_API t_kel_err parameter_map_getmapinfo(t_object* patcher, t_symbol* type, t_symbol* param, t_parameter_mapinfo* out);

// ---- records and their dictionaries ----
KEL_API void parameter_mapinfo_init(t_parameter_mapinfo* r);
KEL_API t_dictionary* parameter_mapinfo_todictionary(const t_parameter_mapinfo* r, long full);
KEL_API t_parameter_mapinfo* parameter_mapinfo_fromdictionary(t_object* patcher, t_symbol* type, t_symbol* param,
                                                              t_dictionary* d);

// ---- arithmetic of the event path ----
KEL_API double parameter_map_default_mapping(const t_parameter_mapinfo* r, double x);
KEL_API long parameter_map_default_trigger(t_parameter_mapinfo* r, double x, double* out);
KEL_API long parameter_map_apply_pickup(t_parameter_mapinfo* r, double x, double* out);
KEL_API long parameter_map_apply_relative(const t_parameter_map_sourceevent* e, t_parameter_mapinfo* r, double x,
                                          double* out);

// ---- the MIDI and key sources ----
KEL_API long parameter_map_source_midi_newevent(t_midi_eventnotification* n);
KEL_API long parameter_map_source_key_newevent_keycode(long code, unsigned char down);
KEL_API long parameter_map_source_key_newevent_char(long code, unsigned char down);
KEL_API t_symbol* parameter_map_source_midi_getreadablename(t_object* src, t_symbol* name);
KEL_API t_symbol* parameter_map_source_midi_setreadablename(t_object* src, t_symbol* readable);
KEL_API t_symbol* parameter_map_source_key_getreadablename(t_object* src, t_symbol* name);
KEL_API t_symbol* parameter_map_source_key_setreadablename(t_object* src, t_symbol* readable);
KEL_API long parameter_map_source_midi_isequal(t_object* src, t_symbol* stored, t_symbol* incoming);
// Forgets the controller waiting for its 14-bit partner.
KEL_API void parameter_map_source_midi_resetpairing(void);

// ---- mapped MIDI feedback ----
KEL_API long parameter_map_midievent_rawbytes_from_mapinfo(const t_parameter_mapinfo* r);
KEL_API long parameter_map_midievent_outgoing_calculate(t_object* feedback, t_midi_rawbytes* out);
KEL_API t_kel_err parameter_map_midievent_outgoing_process(t_object* patcher, t_symbol* param);

KEL_END_C

#endif
