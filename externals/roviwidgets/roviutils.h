// The layer every rovi control shares: one record, t_roviutils, right after the control's
// box header, and plain functions that keep it in step with the control's parameter,
// convert between value, range and position, step, send out, and handle focus, keys,
// typed entry and the painted overlays. The parameter system owns the value; the record
// keeps what it last gave back, plus caches of the parameter's properties.
#ifndef KEL_ROVIUTILS_H
#define KEL_ROVIUTILS_H

#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_commonsyms.h"
#include "media/dsp/kel_dsp.h"
#include "params/kel_params.h"
#include "patcher/jpatcher.h"
#include "objects/kel_keys.h"

// The bundle glue's table pointer and its setter (the glue's header clashes with the
// patcher's, which the layer needs).
extern "C" {
extern t_common_symbols_table* _common_symbols;
t_common_symbols_table* common_symbols_init(void);
}
#ifndef KEL_CSYMS
#define KEL_CSYMS(field) (_common_symbols->field)
#endif

struct t_roviutils {
    char outputguard;   // 1 while an output runs: one asked for meanwhile is dropped
    char hasfocus;
    char active;        // "active" (Enabled)
    char prevactive;    // last seen "active"
    double value;       // real value as the parameter system last stored it
    double distance;    // its normalised position
    double lastval;     // remembered when the control went inactive
    char lastvalid;
    char learning;      // mapping mode of the partner host
    long automationstate;
    long devicestate;   // bit 0: the enclosing device is off
    char shownumber;
    t_jrgba focusbordercolor;
    double autodotx, autodoty;
    void* leftoutlet;
    void* middleoutlet;
    void* rightoutlet;
    char textrefresh;   // refill the text field from the value text at the next paint
    long lastsetresult; // 0 stored, -1 refused
    long type;
    char typeknown;
    double mmin;
    char mminknown;
    double mmax;
    char mmaxknown;
    double exponent;
    char exponentknown;
    double steps;
    char stepsknown;
    long unitstyle;
    char unitstyleknown;
};

// Where the generic ("after the box header") and signal ("after the signal-box header")
// entry points find the record.
#define ROVIUTILS_GENERIC_OFFSET sizeof(t_jbox)
#define ROVIUTILS_DSP_OFFSET sizeof(t_dspbox)

// Automation state bits.
enum {
    ROVI_AUTO_AUTOMATED = 1,
    ROVI_AUTO_ACTIVE = 2,
    ROVI_AUTO_INACTIVE4 = 4,
    ROVI_AUTO_INACTIVE8 = 8,
    ROVI_AUTO_MACRO = 0x10,
};


// The layer's symbol cache: one `_rovi_sym_` variable per name (roviutils_syms.def).
#define KEL_ROVISYM(var, text) extern t_symbol* var;
#include "externals/roviwidgets/roviutils_syms.def"
#undef KEL_ROVISYM

// Fills the shared layer's symbol cache; gives the last symbol interned.
t_symbol* roviutils_symbols_init();

// ---- creation and teardown ----
long roviutils_common_new(t_object* x, t_roviutils* u, long shownumber);
long roviutils_enum_common_new(t_object* x, t_roviutils* u, long flag);
void roviutils_init(t_object* x, t_roviutils* u);
void roviutils_init_to_minimum(t_object* x, t_roviutils* u);
void roviutils_init_devicestate(t_object* x, t_roviutils* u);
void roviutils_init_lastval(t_object* x, t_roviutils* u);
void roviutils_common_free(t_object* x, t_roviutils* u);

// ---- property queries ----
long roviutils_getparaminfo_long(t_object* x, long code);
double roviutils_getparaminfo_float(t_object* x, long code);
t_symbol* roviutils_getparaminfo_sym(t_object* x, long code);
long roviutils_gettype(t_object* x, t_roviutils* u);
long roviutils_getunitstyle(t_object* x, t_roviutils* u);
double roviutils_getmin(t_object* x, t_roviutils* u);
double roviutils_getmax(t_object* x, t_roviutils* u);
double roviutils_getsteps(t_object* x, t_roviutils* u);
long roviutils_getexponent(t_object* x, t_roviutils* u, double* exponent);
double roviutils_getinitial(t_object* x);
t_symbol* roviutils_getlongname(t_object* x);
t_symbol* roviutils_getshortname(t_object* x);
long roviutils_getminmax(t_object* x, t_roviutils* u, double* mmin, double* mmax);
double roviutils_getvalue(t_object* x, t_roviutils* u);
double roviutils_getdistancevalue(t_object* x, t_roviutils* u);

// ---- conversions and steps ----
double roviutils_linear2normalized(t_object* x, t_roviutils* u, double v);
double roviutils_normalized2real(t_object* x, t_roviutils* u, double n);
double roviutils_distance2linear(t_object* x, t_roviutils* u, double n);
double roviutils_snapvalue(double v);
double roviutils_get_temp_step(t_object* x, t_roviutils* u);
double roviutils_get_temp_step_for_mousing(t_object* x, t_roviutils* u, long modifiers, double delta);
double roviutils_gain_linear_to_db(double position);
double roviutils_gain_db_to_linear(double decibels);
long roviutils_inc(t_object* x, t_roviutils* u, double finestep);
long roviutils_dec(t_object* x, t_roviutils* u, double finestep);

// ---- changing the value ----
void roviutils_do_setvalue(t_object* x, t_roviutils* u, char notify, char sendmodified, double v);
void roviutils_setvalue(t_object* x, t_roviutils* u, char sendmodified, double v);
void roviutils_setvalue_assign(t_object* x, t_roviutils* u, char sendmodified, double v);
void roviutils_doapply(t_object* x, t_roviutils* u, char sendmodified, double v);
void roviutils_apply(t_object* x, t_roviutils* u, double v);
void roviutils_apply_setvalueof(t_object* x, t_roviutils* u, double v);
void roviutils_apply_assign(t_object* x, t_roviutils* u, double v);
void roviutils_do_setdistancevalue(t_object* x, t_roviutils* u, char notify, double n);
void roviutils_setdistancevalue(t_object* x, t_roviutils* u, double n);
void roviutils_setdistancevalue_assign(t_object* x, t_roviutils* u, double n);
void roviutils_apply_distance(t_object* x, t_roviutils* u, double n);
void roviutils_apply_distance_assign(t_object* x, t_roviutils* u, double n);
void roviutils_rawfloat(t_object* x, t_roviutils* u, double n);
void roviutils_generic_rawfloat(t_object* x, double n);
void roviutils_dsp_rawfloat(t_object* x, double n);

// ---- output and activity ----
void roviutils_output(t_object* x, t_roviutils* u, long force);
void roviutils_enum_output(t_object* x, t_roviutils* u, long force);
long roviutils_is_active(t_roviutils* u);
long roviutils_output_enabled(t_roviutils* u);
long roviutils_is_device_active(t_roviutils* u);
void roviutils_output_value_if_active(t_object* x, t_roviutils* u, long a0, long a1, long d0, long d1);
void roviutils_setdevicestate_and_output(t_object* x, t_roviutils* u);
long roviutils_notify(t_object* x, t_roviutils* u, t_symbol* s, t_symbol* msg, void* sender, void* data);
void roviutils_redraw(t_object* x, t_roviutils* u);
void roviutils_preset(t_object* x);
void roviutils_assist(t_object* x, void* box, long io, long index, char* text);
void roviutils_getjrgba(long index, t_jrgba* c);

// ---- focus ----
void roviutils_focusgained(t_object* x, t_roviutils* u, t_object* view);
void roviutils_focuslost(t_object* x);
long roviutils_handle_focus_notify(t_object* x, t_parameter_notify_data* change);
void roviutils_focus_corner(t_roviutils* u, t_jgraphics* g, t_rect* r);
void roviutils_focus_border(t_roviutils* u, t_jboxdrawparams* params, const t_jrgba* colour);
void roviutils_common_paintborders(t_roviutils* u, t_jgraphics* g, t_rect* r, const t_jrgba* colour, double radius);

// ---- keys and typed entry ----
long roviutils_generic_key(t_object* x, t_object* view, long keycode, long modifiers, long textcharacter);
long roviutils_dsp_key(t_object* x, t_object* view, long keycode, long modifiers, long textcharacter);
void rovitutils_arrowskey(t_object* x, t_roviutils* u, long keycode, long modifiers);
long roviutils_generic_keyfilter(t_object* x, t_object* view, long* keycode, long* modifiers, long* textcharacter);
long roviutils_dsp_keyfilter(t_object* x, t_object* view, long* keycode, long* modifiers, long* textcharacter);
void roviutils_enter(t_object* x, t_roviutils* u);
void roviutils_generic_tostring(t_object* x, char* buffer, long size);
void roviutils_dsp_tostring(t_object* x, char* buffer, long size);
void roviutils_generic_updatetextfield(t_object* x);
void roviutils_reset_to_default(t_object* x, t_roviutils* u);

// ---- method entry points (generic: after the box header; dsp: after the signal-box header) ----
void roviutils_generic_focusgained(t_object* x, t_object* view);
void roviutils_dsp_focusgained(t_object* x, t_object* view);
void roviutils_generic_focuslost(t_object* x, t_object* view);
void roviutils_dsp_focuslost(t_object* x, t_object* view);
void roviutils_generic_enter(t_object* x);
void roviutils_dsp_enter(t_object* x);
t_kel_err roviutils_generic_focusbordercolor_setattr(t_object* x, void* attr, long ac, t_atom* av);
t_kel_err roviutils_dsp_focusbordercolor_setattr(t_object* x, void* attr, long ac, t_atom* av);
void roviutils_generic_mousedoubleclick(t_object* x, t_object* view, t_pt pt, long modifiers);

// Registers the layer's own methods of a control class: focus, keys, typed entry, value
// text and "rawfloat", finding the record after the box header or after the signal-box header.
void roviutils_class_generic_methods(t_class* c);
void roviutils_class_dsp_methods(t_class* c);

// ---- overlays ----
void roviutils_common_paintlearning(t_object* x, t_roviutils* u, t_jgraphics* g, t_rect* r);
long roviutils_common_can_learning_be_enabled(t_object* x, t_roviutils* u);
void roviutils_common_paintautomation(t_object* x, t_roviutils* u, t_jgraphics* g);
void roviutils_common_dirty(t_jgraphics* g, t_rect* r, long dirty);
long roviutils_common_can_change_state(t_object* x, t_roviutils* u);

#endif
