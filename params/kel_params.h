// The parameter interface: what object classes and bundles call to take part in
// parameters (descriptions, values, settings by info code, mappable classes).
// Plain C: bundles written in C include it.
#ifndef KEL_PARAMS_H
#define KEL_PARAMS_H

#include "kernel/kel_types.h"
#include "kernel/kel_attr.h"

KEL_BEGIN_C

// Parameter types.
enum {
    PARAM_TYPE_FLOAT = 0,
    PARAM_TYPE_INT = 1,
    PARAM_TYPE_ENUM = 2,
    PARAM_TYPE_BLOB = 3,
    PARAM_TYPE_FILE = 4,
};

// Unit styles.
enum {
    PARAM_UNIT_INT = 0,
    PARAM_UNIT_FLOAT = 1,
    PARAM_UNIT_MS = 2,
    PARAM_UNIT_HZ = 3,
    PARAM_UNIT_DB = 4,
    PARAM_UNIT_PERCENT = 5,
    PARAM_UNIT_PAN = 6,
    PARAM_UNIT_SEMITONES = 7,
    PARAM_UNIT_MIDI = 8,
    PARAM_UNIT_CUSTOM = 9,
    PARAM_UNIT_NATIVE = 10,
};

// Info codes: the numbers of the parameter settings (frozen: bundles pass them).
enum {
    PARAM_INFO_NONE = -1,
    PARAM_INFO_MAXVAL = 0,
    PARAM_INFO_TYPE = 1,
    PARAM_INFO_TYPE_ENABLE = 2,
    PARAM_INFO_ORDER = 3,
    PARAM_INFO_LONGNAME = 4,
    PARAM_INFO_SHORTNAME = 5,
    PARAM_INFO_MMIN = 6,
    PARAM_INFO_MMAX = 7,
    PARAM_INFO_ENUM = 8,
    PARAM_INFO_MODMODE = 9,
    PARAM_INFO_MODMIN = 10,
    PARAM_INFO_MODMAX = 11,
    PARAM_INFO_INITIAL_ENABLE = 12,
    PARAM_INFO_INITIAL = 13,
    PARAM_INFO_INITIAL_EDITABLE = 14,
    PARAM_INFO_UNITSTYLE = 15,
    PARAM_INFO_EXPONENT = 16,
    PARAM_INFO_STEPS = 17,
    PARAM_INFO_SPEEDLIM = 18,
    PARAM_INFO_UNITS = 20,
    PARAM_INFO_INFO = 21,
    PARAM_INFO_FOCUS = 22,
    PARAM_INFO_INVISIBLE = 23,
    PARAM_INFO_AUTOMATION_VALUE = 24,
    PARAM_INFO_AUTOMATION_STATE = 25,
    PARAM_INFO_MODULATION_VALUE = 26,
    PARAM_INFO_DIRTY = 27,
    PARAM_INFO_ASSIGNMENT_TEXT_MIDI = 28,
    PARAM_INFO_ASSIGNMENT_TEXT_KEY = 29,
    PARAM_INFO_ASSIGNMENT_TEXT_MACRO = 30,
    PARAM_INFO_LEARNING_MODE = 31,
    PARAM_INFO_FILEREF_PATH = 32,
    PARAM_INFO_FILEREF_DISPLAYPATH = 33,
    PARAM_INFO_FILEREF_DISPLAYNAME = 34,
    PARAM_INFO_DEVICESTATE = 35,
    PARAM_INFO_DEFER = 36,
    PARAM_INFO_MAPPING_INDEX = 37,
    PARAM_INFO_NOBLOBCACHE = 38,
    PARAM_INFO_RANGE = 39,
};

// Flag of object_parameter_init_flags: the type is fixed.
#define PARAM_INIT_FLAG_FIXEDTYPE 1
// Class flag of classes that take part through their value methods.
#define CLASS_FLAG_PARAMETER_BYVALUE 0x40000L
// class_parameter_addmethod flags.
#define PARAM_METHOD_PRE 1
#define PARAM_METHOD_POST 2
#define PARAM_METHOD_OWNHANDLER 4
#define PARAM_METHOD_NOWRAP 0x8000

// The record a mappable class fills (nine 64-bit words).
typedef struct _parameter_mappable_info {
    int64_t kind_flags;        // low four bits: kind 1 to 6; 0x10: override the range
    int64_t override_style;    // 1 min and max attributes, 2 a size attribute, 3 functions
    void* override_first;      // minimum name, size name (symbols) or the range getter
    void* override_second;     // maximum name or the range setter; style 2: low byte read-only
    int64_t readonly;          // style 1: low byte
    void* hasminmax_get;       // long (*)(t_object*)
    void* hasminmax_set;       // void (*)(t_object*, char)
    void* enum_get;            // t_kel_err (*)(t_object*, long*, t_atom**)
    void* enum_set;            // t_kel_err (*)(t_object*, long, t_atom*)
} t_parameter_mappable_info;
typedef t_parameter_mappable_info _parameter_mappable_info;

// ---- start-up ----
KEL_API void parameter_init(void);
KEL_API void parameter_free(void);
KEL_API void parameter_symbol_init(void);
KEL_API long parameter_symtab_init(void);
KEL_API void parameter_symtab_entry(long code, t_symbol* s);

// ---- class set-up ----
KEL_API t_kel_err class_parameter_init(t_class* c);
KEL_API t_kel_err class_parameter_setinfo(t_class* c, long code, long argc, t_atom* argv);
KEL_API t_kel_err class_parameter_getinfo(t_class* c, long code, long* argc, t_atom** argv);
KEL_API t_kel_err class_parameter_addmethod(t_class* c, method m, const char* selector, long flags, ...);
KEL_API void class_parameter_mappable(t_class* c, t_parameter_mappable_info* info);
KEL_API long object_parameter_hasminmax_true(void);
KEL_API long object_parameter_hasminmax_false(void);
KEL_API t_kel_err class_parameter_dummy_attr_init(t_class* c);

// ---- object life ----
KEL_API t_kel_err object_parameter_init(t_object* x, long type);
KEL_API t_kel_err object_parameter_init_flags(t_object* x, long type, long flags);
KEL_API t_kel_err object_parameter_free(t_object* x);
KEL_API t_kel_err object_parameter_dictionary_process(t_object* x, t_object* dictionary);
KEL_API t_object* object_parameter_getparameter(t_object* x);

// ---- queries ----
KEL_API long object_parameter_is_parameter(t_object* x);
KEL_API long object_parameter_is_initialized(t_object* x);
KEL_API long object_parameter_is_automated(t_object* x);
KEL_API t_atom_long object_parameter_get_order(t_object* x);
KEL_API t_kel_err object_parameter_getinfo(t_object* x, long code, long* argc, t_atom** argv);
KEL_API t_kel_err object_parameter_setinfo(t_object* x, long code, long argc, t_atom* argv);
KEL_API t_kel_err object_parameter_value_get(t_object* x, long which, long how, double* out);
KEL_API t_kel_err object_parameter_value_getvalueof(t_object* x, long* argc, t_atom** argv);
KEL_API t_kel_err object_parameter_string_get(t_object* x, char** text, double value);
KEL_API t_kel_err object_parameter_stringtovalue(t_object* x, double* value, const char* text);
KEL_API t_kel_err object_parameter_wants_focus(t_object* x);
KEL_API t_kel_err object_parameter_current_to_initial(t_object* x);

// ---- value changes ----
KEL_API t_kel_err object_parameter_value_changed(t_object* x, long flag);
KEL_API t_kel_err object_parameter_value_changed_nonotify(t_object* x, long flag);
KEL_API t_kel_err object_parameter_value_setvalueof(t_object* x, long argc, t_atom* argv, long flag);
KEL_API t_kel_err object_parameter_value_setvalueof_nonotify(t_object* x, long argc, t_atom* argv, long flag);

// ---- notifications: info is three words (code, atom count, atom pointer) ----
typedef struct _parameter_notify_data {
    t_atom_long code;
    t_atom_long count;
    t_atom* atoms;
} t_parameter_notify_data;
KEL_API long object_parameter_notify(t_object* x, t_symbol* s, t_symbol* msg, void* sender, void* data,
                                     t_parameter_notify_data* info);

// ---- message wrappers ----
KEL_API void* parameter_default_int(t_object* x, t_atom_long v);
KEL_API void* parameter_default_float(t_object* x, double v);
KEL_API void* parameter_default_anything(t_object* x, t_symbol* s, long argc, t_atom* argv);

// ---- descriptions: value conversions and texts ----
KEL_API double param_object_clip_and_step(t_object* desc, double x);
KEL_API double param_object_linear2real(t_object* desc, double x);
KEL_API double param_object_real2linear(t_object* desc, double x);
KEL_API double param_object_distance2real(t_object* desc, double d);
KEL_API double param_object_real2distance(t_object* desc, double x);
KEL_API double param_object_parameter_do_mmin_get(t_object* desc);
KEL_API double param_object_parameter_do_mmax_get(t_object* desc);
KEL_API long param_object_parameter_valuetostring(t_object* desc, char* buffer, long length, double x);
KEL_API char* param_object_parameter_string_get(t_object* desc, char** out, double x);
KEL_API double param_object_parameter_value_get(t_object* desc, const char* text);
KEL_API long param_object_parameter_stringtovalue(t_object* desc, double* value, const char* text);
KEL_API void param_object_get_value_and_unit(char* text, double* value, char* unit);
KEL_API long param_object_parameter_note2num(const char* text);
KEL_API void param_object_parameter_num2note(long n, char* buffer, long length);
KEL_API void param_object_parameter_cnote2str(long n, char* buffer, long length, long octaveflag);

// ---- timed output, hub and hosts ----
// Modes of object_parameter_value_set: 0 from the distance, 1 from the real value, 2 read,
// 3 and 4 as 0 and 1 without notification.
KEL_API t_kel_err object_parameter_value_set(t_object* x, long mode, double* distance, double* real, char blobnotify);
KEL_API t_object* parameter_get_hub_for_patcher(t_object* patcher, long create);
KEL_API t_object* object_parameter_get_hub(t_object* x);
KEL_API long object_parameter_is_in_Rovi(t_object* x);
KEL_API long object_parameter_is_in_keltilde(t_object* x);

// ---- attributes of boxes ----
KEL_API t_symbol* object_parameter_type2symbol(long code);
KEL_API long object_parameter_symbol2type(t_symbol* s);

// ---- colours of the host palette ----
KEL_API long rovi_default_color_count(void);
KEL_API t_symbol* rovi_default_color_symbol(long index);
KEL_API const char* rovi_default_color_rgbastring(long index);
KEL_API t_jrgba rovi_default_color_rgba(long index);
KEL_API long param_global_initializecolors(void);
KEL_API long class_parameter_register_default_color(t_class* c, t_symbol* attrname, t_symbol* colorname);
// The current colour of that name (else the palette's); -1, with only the alpha set, for no such name.
KEL_API long object_parameter_color_get(t_object* x, t_symbol* name, t_jrgba* color);

KEL_END_C

#endif
