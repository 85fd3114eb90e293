// Inside the parameter layer: the description record, the symbols table and the
// helpers the parameter sources share.
#pragma once

#include "params/kel_param_menu.h"
#include "params/kel_params.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "kernel/kel.h"
#include "kernel/kel_eventcontext.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <atomic>
#include <mutex>

// The parameter symbols table: every name the layer uses, made once.
#define KEL_PARAM_SYMBOLS(X)                                                                          \
    X(order, "parameter_order") X(index, "parameter_index") X(linknames, "parameter_linknames")        \
    X(path, "parameter_path") X(scriptname, "parameter_scriptname") X(longname, "parameter_longname")   \
    X(shortname, "parameter_shortname") X(type, "parameter_type") X(type_enable, "parameter_type_enable") \
    X(mmin, "parameter_mmin") X(mmax, "parameter_mmax") X(maxval, "parameter_maxval")                   \
    X(range, "parameter_range") X(enumvals, "parameter_enum") X(enum_icons, "parameter_enum_icons")     \
    X(lmin, "parameter_lmin") X(lmax, "parameter_lmax") X(rovival, "parameter_rovival")                 \
    X(modmode, "parameter_modmode") X(modmin, "parameter_modmin") X(modmax, "parameter_modmax")         \
    X(modrange, "parameter_modrange") X(initial, "parameter_initial")                                   \
    X(initial_enable, "parameter_initial_enable") X(initial_editable, "parameter_initial_editable")     \
    X(unitstyle, "parameter_unitstyle") X(exponent, "parameter_exponent") X(steps, "parameter_steps")   \
    X(speedlim, "parameter_speedlim") X(defer, "parameter_defer") X(units, "parameter_units")           \
    X(info, "parameter_info") X(invisible, "parameter_invisible")                                       \
    X(annotation_name, "parameter_annotation_name") X(mapping_index, "parameter_mapping_index")         \
    X(dirty, "parameter_dirty") X(automation_value, "parameter_automation_value")                       \
    X(modulation_value, "parameter_modulation_value") X(automation_state, "parameter_automation_state") \
    X(bogus, "parameter_bogus") X(focus, "parameter_focus")                                             \
    X(assignment_text_midi, "parameter_assignment_text_midi")                                           \
    X(assignment_text_key, "parameter_assignment_text_key")                                             \
    X(assignment_text_macro, "parameter_assignment_text_macro")                                         \
    X(learning_mode, "parameter_learning_mode") X(fileref_path, "parameter_fileref_path")               \
    X(fileref_displaypath, "parameter_fileref_displaypath")                                             \
    X(fileref_displayname, "parameter_fileref_displayname") X(noblobcache, "parameter_noblobcache")     \
    X(_type, "_parameter_type") X(_initial, "_parameter_initial") X(_range, "_parameter_range")         \
    X(_modmode, "_parameter_modmode") X(_modrange, "_parameter_modrange")                               \
    X(_unitstyle, "_parameter_unitstyle") X(_exponent, "_parameter_exponent")                           \
    X(_steps, "_parameter_steps") X(_speedlim, "_parameter_speedlim") X(_defer, "_parameter_defer")     \
    X(_units, "_parameter_units") X(_info, "_parameter_info") X(_invisible, "_parameter_invisible")     \
    X(_mapping_index, "_parameter_mapping_index") X(_enum_icons, "_parameter_enum_icons")               \
    X(valueof, "valueof") X(enable, "parameter_enable") X(disable, "parameter_disable")                 \
    X(mappable, "parameter_mappable") X(valuemodified, "parameter_valuemodified")                       \
    X(_parameter, "_parameter") X(_parameter_hub, "_parameter_hub") X(_parameter_hash, "_parameter_hash") \
    X(_parameter_initinfo, "_parameter_initinfo") X(old_longname, "old_longname")                       \
    X(minmax_setting, "##parameter_minmax_setting##") X(prototype, "##parameter_prototype##")           \
    X(hasminmax, "##parameter_hasminmax##") X(minmax, "##parameter_minmax##")                           \
    X(override_minimum, "override_minimum") X(override_maximum, "override_maximum")                     \
    X(override_size, "override_size") X(enumenabled, "enumenabled") X(showonlyinRovi9, "showonlyinRovi9") \
    X(showforblob, "showforblob") X(showforfile, "showforfile") X(getter, "getter") X(setter, "setter") \
    X(enumgetter, "enumgetter") X(enumsetter, "enumsetter") X(param_object, "param_object")             \
    X(param_hub, "param_hub") X(kfr_kernel, "kfr_kernel") X(rovi_remote, "rovi.remote~")                \
    X(real_method, "real_method") X(pre_method, "pre_method") X(post_method, "post_method")             \
    X(param_automate, "param_automate") X(param_modulate, "param_modulate")                             \
    X(getparameterstate, "getparameterstate") X(deviceselected, "deviceselected")                       \
    X(loadbang_parameter, "loadbang_parameter") X(devicestatechanged, "devicestatechanged")             \
    X(getdevicestate, "getdevicestate") X(blob_changed, "blob_changed") X(relink, "relink")             \
    X(serializeblob, "serializeblob") X(deserializeblob, "deserializeblob") X(param_modify, "param_modify") \
    X(param_add, "param_add") X(param_remove, "param_remove") X(param_valuechanged, "param_valuechanged") \
    X(focusmsg, "focus") X(bankschanged, "bankschanged") X(learning, "learning") X(gethub, "gethub")   \
    X(_remote_hash, "_remote_hash") X(parameters, "parameters") X(parameterbanks, "parameterbanks")     \
    X(blob, "blob") X(fileref, "fileref") X(midi, "midi") X(key, "key")

// Translated labels (kept apart: they go through the translation layer).
#define KEL_PARAM_LABELS(X)                                                                           \
    X(l_native, "Native (Type-based)") X(l_integer, "Integer") X(l_floatingpoint, "Floating-point")    \
    X(l_milliseconds, "Milliseconds") X(l_frequency, "Frequency (Hertz)")                              \
    X(l_loudness, "Loudness (Decibels)") X(l_percent, "Percent") X(l_pan, "Stereo Pan")                 \
    X(l_semitones, "Semitones") X(l_midinotes, "Midi Note Names") X(l_custom, "Custom")                 \
    X(l_float, "Float") X(l_int, "Int (0-255)") X(l_enum, "Enum") X(l_blob, "Blob") X(l_file, "File")  \
    X(l_none, "None") X(l_unipolar, "Unipolar") X(l_bipolar, "Bipolar") X(l_additive, "Additive")      \
    X(l_absolute, "Absolute") X(l_automated, "Automated and Stored") X(l_storedonly, "Stored Only")     \
    X(l_hidden, "Hidden")

struct t_param_symbols {
#define KEL_PS_FIELD(id, text) t_symbol* id;
    KEL_PARAM_SYMBOLS(KEL_PS_FIELD)
    KEL_PARAM_LABELS(KEL_PS_FIELD)
#undef KEL_PS_FIELD
};

// Filled by parameter_symbol_init (and on first use, so the layer never reads nulls).
const t_param_symbols& ps();

// The description record ("param_object").
struct t_param_object {
    t_object ob;
    t_object* owner;
    char enabled;
    int32_t type;
    char type_enable;
    t_atom_long order;
    t_atom_long index;
    char linknames;
    t_symbol* longname;
    t_symbol* shortname;
    double mmin, mmax;
    t_atom* enumvals;
    t_atom_long enumcount;
    t_atom* enumicons;
    t_atom_long enumiconcount;
    t_atom maxval;
    double lmin, lmax;
    double rovival;
    t_atomarray* blobval;
    int32_t modmode;
    double modmin, modmax;
    char initial_enable;
    t_atomarray* initial;
    char initial_used;
    int32_t unitstyle;
    double exponent;
    t_atom_long steps;
    double speedlim;
    char defer;
    t_symbol* units;
    t_symbol* info;
    t_object* patcher;
    t_symbol* nametable;
    int32_t bogus;
    char valuetext[256];
    char loaded;
    char focus;
    t_symbol* annotation_name;
    char invisible;
    double last_out;
    int32_t ticking;
    char nameguard;
    double automation_value;
    double automation_rate, automation_start, automation_remaining;
    double modulation_value;
    double modulation_rate, modulation_start, modulation_remaining;
    int32_t automation_state;
    char pending;
    char dirty;
    t_symbol* assign_midi;
    t_symbol* assign_key;
    t_symbol* assign_macro;
    t_atom_long mapping_index;
    int32_t learning_mode;
    t_symbol* fileref_path;
    t_symbol* fileref_displaypath;
    t_symbol* fileref_displayname;
    t_symbol* kept_boxpath;
    t_atom_long kept_count;
    t_atom* kept_value;
    char readonly;
    char blob_notify;
    double last_output_time;
    t_atom_long autoclients;
    char restore_pass;
    char noblobcache;
    t_object* valueof_cache;
    char valueof_looked;
    t_atom_long hub_slot;
    // The hub and plug-in device, looked up once (the device's absence is kept too).
    t_object* hub_cache;
    t_object* device_cache;
    char device_looked;
    // Timers: the speed-limit clock and the defer element ("dataclock", "dataqelem"),
    // and the gesture element that tells the partner host a gesture begins.
    t_object* speedlim_clock;
    t_object* defer_elem;
    t_qelem* gesture_elem;
    // Guards owned by the description (made in param_object_new): the re-entrant output
    // lock around applying the rovival, and the ramp guard over the ramp fields.
    void* outlock;
    void* rampguard;
};

struct t_param_hub;

namespace kelparam {

inline t_param_object* desc_of(t_object* d) { return reinterpret_cast<t_param_object*>(d); }
// The range used by the conversions: 0 to item count - 1 for an enum.
double range_min(const t_param_object* d);
double range_max(const t_param_object* d);
// Blob-stored: the value is kept as atoms.
bool is_blobstored(const t_param_object* d);
// The description stored under "_parameter", or null.
t_param_object* lookup_desc(t_object* x);
// The owner's "valueof" attribute object, or null.
t_object* valueof_of(t_object* x);
// Stand-in for the timed output of values: clip, step and store the rovival.
void param_object_parameter_setrovival(t_param_object* d, double v);
// The object's own copy of a class placeholder (made on first change), or null.
t_attr* own_placeholder(t_object* x, t_symbol* name);
// A function kept as a "pointer" attribute-attribute, or null.
void* pointer_aa(t_object* x, t_symbol* attr, t_symbol* aa);
// Registers "param_object" (once).
void param_object_initclass();
// Registers "attr_param" and its settings (once).
void attr_param_init();
// Shut-down: the code and name tables go (a later parameter_init makes them again).
void parameter_symtab_free(void);
// Frees an atom list made with sysmem.
inline void free_atoms(t_atom* av) { if (av) sysmem_freeptr(av); }
// Copies atoms into a new sysmem array (null for none).
t_atom* dup_atoms(long ac, const t_atom* av);
// Enables or disables one setting on the "valueof" object and its "_" placeholder on the owner.
void set_setting_disabled(t_param_object* d, t_symbol* name, t_symbol* placeholder, bool disabled);
// Rounds half away from zero.
inline double round_away(double v) { return v < 0 ? (double)(t_atom_long)(v - 0.5) : (double)(t_atom_long)(v + 0.5); }

} // namespace kelparam

// Internal parts of the interface used across the sources.
KEL_BEGIN_C
t_object* param_object_new(t_object* owner);
void param_object_free(t_param_object* d);
t_kel_err param_object_parameter_setblobval(t_param_object* d, long ac, t_atom* av);
t_object* param_object_get_valueof(t_param_object* d);
t_symbol* param_object_get_boxpath(t_param_object* d);
long param_object_is_visible(t_param_object* d);
long param_object_is_automated(t_param_object* d);
long param_object_display_enabled(t_param_object* d, t_symbol* name);
t_kel_err param_object_update_values(t_param_object* d);
void param_object_loadfn(t_param_object* d);
t_kel_err object_parameter_minmax_set_fromrange(t_object* owner, long type, t_atom* minatom, t_atom* maxatom,
                                                long ac, t_atom* av, long* rac, t_atom** rav);
t_kel_err object_parameter_range_from_minmax(t_object* x, long type, long* ac, t_atom** av);
void parameter_atom_fix_objects(const t_atom* from, t_atom* to, long freeflag);
t_object* object_parameter_lookup(t_object* x, long create);
t_kel_err object_parameter_alloc(t_object* x);
void object_parameter_process_boxdict(t_object* x);
t_kel_err object_parameter_enable_set(t_object* x, t_attr* a, long ac, t_atom* av);
t_kel_err object_parameter_enable_get(t_object* x, t_attr* a, long* ac, t_atom** av);
t_object* attr_param_new(t_object* owner, t_symbol* name, t_symbol* type, long flags, method get, method set);
t_kel_err object_parameter_enable_dummy_attrs(t_object* x);
t_kel_err object_parameter_disable_dummy_attrs(t_object* x);
t_kel_err class_parameter_add_dummy_attr(t_class* c, t_class* attr_param_class, t_symbol* name);
t_object* parameter_jpatcher_get_box(t_object* patcher, long* via_assoc);
long object_parameter_enable_inmapping(void);
long object_parameter_is_in_endrestorepreset(t_object* x);

// ---- setting states and timed output ----
enum { PARAM_CODE_BASE = 2304, PARAM_CODE_NOTIFY = 0x10000000, PARAM_CODE_ENDRESTOREPRESET = 2308,
       PARAM_CODE_FILEREF = 2309 };
// A setting state held on the stack for the time of one step: no pooled record, no lock
// (the output path opens three per value).
struct t_param_scope {
    t_eventcontext rec;
    t_param_scope(t_param_object* d, long code) {
        rec.ec_type = EVENTCONTEXT_PARAMETER;
        rec.ec_value = code;
        rec.ec_data = nullptr;
        rec.ec_object = (t_object*)d;
        rec.ec_next = eventcontext_get();
        rec.ec_serial = rec.ec_next ? rec.ec_next->ec_serial : 0;
        rec.ec_pooled = 0;
        eventcontext_set(&rec);
    }
    ~t_param_scope() { eventcontext_set(rec.ec_next); }
    t_param_scope(const t_param_scope&) = delete;
    t_param_scope& operator=(const t_param_scope&) = delete;
};
// The description whose value this thread is sending out to its owner (the value
// attribute's setter takes it from here instead of looking it up).
extern thread_local t_param_object* g_param_sending;
long param_get_notify_state(t_param_object* d);
long param_get_setting_state(t_param_object* d);
t_eventcontext* param_begin_setting_state(t_param_object* d, long state, char notify);
void param_end_setting_state(void);
t_kel_err param_object_parameter_rovival_setter(t_param_object* d, double x);
double param_object_parameter_do_rovival_set(t_param_object* d, double x);
t_kel_err param_object_tick(t_param_object* d, char force, double now);
// The tick, telling whether a ramp still runs afterwards (read under the same guard).
t_kel_err param_object_tick_ramping(t_param_object* d, char force, double now, bool* ramping);
t_kel_err param_object_tick_finish(t_param_object* d, double now);
void param_object_speedlim_cfn(t_param_object* d, t_atom_long word);
void param_object_do_defer_qelem(t_param_object* d, t_atom_long word);
void param_object_defer_qfn(t_param_object* d, t_atom_long word);
void param_object_defer_set(t_param_object* d, t_atom_long word);
void param_datatimers_init(void);
typedef void (*t_datatimer_fn)(t_object* owner, t_atom_long word);
t_object* param_dataclock_new(t_object* owner, t_datatimer_fn fn);
t_object* param_dataclock_new_withscheduler(t_object* owner, t_datatimer_fn fn, t_scheduler* s);
t_object* param_dataqelem_new(t_object* owner, t_datatimer_fn fn);
void param_dataclock_set(t_object* clock, t_atom_long word, double delay);
void param_dataclock_unset(t_object* clock);
void param_object_rovi_gesture_begin(t_param_object* d);
void param_object_rovi_gesture_begin_qfn(t_param_object* d);
double param_object_now(t_param_object* d);
void param_object_guards_new(t_param_object* d);
void param_object_guards_free(t_param_object* d);

// ---- hub and host lookup ----
t_symbol* param_object_patcher_to_hashtab_name(t_object* patcher);
t_object* param_object_get_hub(t_param_object* d);
t_object* param_object_toplevelpatcher(t_param_object* d);
void object_parameter_getplugdevice(t_object* x, t_object** out);
t_object* param_object_get_plugdevice(t_param_object* d);
long param_plugdevice_is_Rovi(t_object* device);
void param_object_get_automation_state(t_param_object* d);

// ---- loading and orphans ----
void param_object_copy(t_param_object* from, t_param_object* to);
long param_object_determine_readonly(t_param_object* d);
void param_object_free_cachedvalue(t_param_object* d);
void param_object_bogusify(t_param_object* d, t_object* owner);
long param_object_bogusify_testtransactions(t_object* patcher, const char* const* names);
// Removes the description's own registration (only entries that map to it).
void param_object_unregister_name(t_param_object* d);
// 1 while a live name table or its reverse table holds the description.
long param_object_is_registered(t_param_object* d);
// 1 when the hub's current set lists the description.
long param_hub_lists(t_object* hub, t_param_object* d);

// ---- the hub's entries for descriptions ----
void param_hub_initclass(void);
// The hub's class and its Parameters window's; then the banks window's.
void param_hub_init(void);
void param_banks_init(void);
// Shut-down: frees every hub still alive.
void param_hub_free_all(void);
// The enum texts a hub handed out last, freed with the hub.
void hub_free_enum_texts(t_param_hub* h);
// Takes a description being freed out of every hub's lists.
void param_hub_forget_description(t_param_object* d);
t_kel_err param_object_set_automation_value(t_param_object* d, double value);
t_kel_err param_hub_update_values_for_param(t_object* hub, t_param_object* d);
t_kel_err param_object_fileref_changed(t_param_object* d);
t_kel_err param_hub_gather(t_object* hub, long rule);
t_kel_err param_hub_swap_data(t_object* hub);
t_kel_err param_hub_substitute_curdata(t_object* hub, t_param_object* old, t_param_object* now);
t_kel_err param_hub_getnamedparameter(t_object* hub, t_symbol* name, t_object** out);
t_object* param_hub_owner_get(t_object* hub);
t_object* object_parameter_get_param_object(t_object* x, t_symbol* name);
t_atom_long param_hub_get_param_index(t_object* hub, t_symbol* name);
t_kel_err param_hub_saveblobtodictionary(t_object* hub, t_dictionary* d);
t_kel_err param_hub_savefilereftodictionary(t_object* hub, t_dictionary* d);
// 1 while the hub applies a restore table.
long param_hub_is_applying(t_object* hub);
KEL_END_C

// ---- parameter colours (inside the layer) ----
KEL_BEGIN_C
void object_parameter_rovi_default_color_create(void* entry);
t_object* param_global_init(void);
t_object* param_global_new(void);
void param_global_free(t_object* x);
// Shut-down: the colour records, the tables and the binding of "rovi_current_colors" go.
void param_global_release(void);
void param_global_colors_changed(t_object* global, t_dictionary* d);
t_symbol* param_global_index_to_colorname(t_object* global, long index);
long param_global_colorname_to_index(t_object* global, t_symbol* name);
long class_parameter_register_default_color_flags(t_class* c, t_symbol* attrname, t_symbol* colorname, long flags);
KEL_END_C
