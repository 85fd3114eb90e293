// The parameter hub's messages that take real numbers or give results through
// pointers: a host bridge (the plug-in device) calls these directly.
#ifndef KEL_PARAM_HUB_H
#define KEL_PARAM_HUB_H

#include "kernel/kel_types.h"
#include "params/kel_params.h"
#include "data/dictionary.h"
#include "kernel/kel_memory.h"

// Gives a host typed C access to one hub: it feeds in automation and modulation, brackets
// restores, moves state in and out as dictionaries, JSON or blobs, and asks about single
// parameters by index or name. Every call takes the hub first, which parameter_get_hub_for_patcher
// or object_parameter_get_hub can supply. Nearly all return a t_kel_err, so results travel through
// pointer arguments.
KEL_BEGIN_C

// Parameter information record ("api_getinfo").
typedef struct _parameter_api_info {
    t_object* object;
    t_symbol* longname;
    t_symbol* shortname;
    t_atom_long type;
    double min;
    double max;
} t_parameter_api_info;

// ---- values from the host ----
KEL_API t_kel_err param_hub_set_automation_value(t_object* hub, double index, double value, double time, double ramp,
                                                 double extra);
// The index is a double here, while the queries by index further down take a t_atom_long.
KEL_API t_kel_err param_hub_set_modulation_value(t_object* hub, double index, double value, double time, double ramp,
                                                 double extra);
KEL_API t_kel_err param_hub_tick(t_object* hub);
KEL_API t_kel_err param_hub_beginrestore(t_object* hub, void* unused);
KEL_API t_kel_err param_hub_endrestore(t_object* hub);
KEL_API t_kel_err param_hub_endrestorepreset(t_object* hub);
KEL_API t_kel_err param_hub_endrestorepreset_invalid(t_object* hub);
// The answer is the return value itself, not an error code as in the neighbouring calls.
KEL_API long param_hub_is_in_endrestorepreset(t_object* hub);
KEL_API t_kel_err param_hub_restoreparamsfromdictionary(t_object* hub, t_dictionary* d);
KEL_API t_kel_err param_hub_restoreparamsfromjson(t_object* hub, const char* text);
// The length comes back separately in size; param_hub_setblob needs that same pair, so keep both
// together.
KEL_API t_kel_err param_hub_getblob(t_object* hub, char** bytes, long* size);
KEL_API t_kel_err param_hub_setblob(t_object* hub, const char* bytes, long size);
KEL_API t_kel_err param_hub_blobtest(t_object* hub, void* arg);
KEL_API t_kel_err param_hub_set_sr(t_object* hub, double sr);

// ---- saved forms ----
KEL_API t_kel_err param_hub_saveparamstodictionary(t_object* hub, t_dictionary* d);
// Text comes out through a t_handle, yet param_hub_restoreparamsfromjson takes a const char*, so a
// caller passes the characters, not the handle.
KEL_API t_kel_err param_hub_saveparamstojson(t_object* hub, t_handle* out);
KEL_API t_kel_err param_hub_saveremotestodictionary(t_object* hub, t_dictionary* d);
KEL_API t_kel_err param_hub_saveremotestojson(t_object* hub, t_handle* out);
KEL_API t_kel_err param_hub_restoreremotesfromdictionary(t_object* hub, t_dictionary* d);
KEL_API t_kel_err param_hub_restoreremotesfromjson(t_object* hub, const char* text);

// ---- queries by index ----
KEL_API t_kel_err param_hub_get_param_count(t_object* hub, t_atom_long* count);
// Both bounds are written as float, so the caller's variables must be float, unlike the double
// that param_hub_get_param_current_value fills.
KEL_API t_kel_err param_hub_get_param_value_range(t_object* hub, t_atom_long index, float* lo, float* hi);
KEL_API t_kel_err param_hub_get_param_modrange(t_object* hub, t_atom_long index, float* lo, float* hi);
KEL_API t_kel_err param_hub_get_param_default(t_object* hub, t_atom_long index, float* value, long* flag);
KEL_API t_kel_err param_hub_get_param_current_value(t_object* hub, t_atom_long index, double* value);
// Here value is an input although it follows the output pointer: the caller supplies the number to
// be put into text.
KEL_API t_kel_err param_hub_get_param_value_string(t_object* hub, t_atom_long index, char** text, double value);
KEL_API t_kel_err param_hub_get_string_param_value(t_object* hub, t_atom_long index, float* value, const char* text);
KEL_API t_kel_err param_hub_get_param_value_float(t_object* hub, t_atom_long index, float* value);
KEL_API t_kel_err param_hub_set_param_value_byname(t_object* hub, t_symbol* name, double value);
KEL_API t_kel_err param_hub_get_param_value_byname(t_object* hub, t_symbol* name, double* value);

KEL_END_C

#endif
