// The value side of the shared control layer: property queries with caches, conversions,
// step counts, value changes through the parameter system, output and activity.
#include "externals/roviwidgets/roviutils.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"

#include <cmath>
#include <cstdio>

// The same list is expanded twice in this file: here it defines each variable as null, and in
// roviutils_symbols_init it fills each one by gensym. A name added to the .def therefore needs no
// edit in either place.
#define KEL_ROVISYM(var, text) t_symbol* var = nullptr;
#include "externals/roviwidgets/roviutils_syms.def"
#undef KEL_ROVISYM

// Must run before any code that reads a _rovi_sym_ variable. Until then they are all null, so the
// fallback of roviutils_getparaminfo_sym and the name tests in roviutils_notify would work with
// null.
t_symbol* roviutils_symbols_init() {
    t_symbol* last = nullptr;
#define KEL_ROVISYM(var, text) last = var = gensym(text);
#include "externals/roviwidgets/roviutils_syms.def"
#undef KEL_ROVISYM
    return last;
}

namespace {

// The property's atoms, freed when this goes.
struct Info {
    long ac = 0;
    t_atom* av = nullptr;
    // Has to stay declared after ac and av. Members are initialised in declaration order, so with
    // err first the query would fill ac and av and their own initialisers would then reset them,
    // losing the atoms.
    t_kel_err err;
    Info(t_object* x, long code) : err(object_parameter_getinfo(x, code, &ac, &av)) {}
    ~Info() { sysmem_freeptr(av); }
    // Two copies would hold the same atoms and free them twice.
    Info(const Info&) = delete;
    Info& operator=(const Info&) = delete;
    bool has() const { return err == 0 && ac > 0 && av; }
};

double clamp01(double t) {
    if (!(t > 0)) return 0; // NaN too
    return t > 1 ? 1 : t;
}

bool has_textfield(t_object* x) { return jbox_get_textfield((t_jbox*)x) != nullptr; }

// The 101-point curve from 1 - position to decibels, and the 77-point one from decibels back.
const double rovi_pix_to_db_db[101] = {
    6.0,        5.6,        5.2,        4.8,        4.4,        4.0,        3.599999,   3.199999,   2.799999,
    2.399999,   1.999999,   1.599999,   1.199999,   0.799999,   0.399999,   0.0,        -0.4,       -0.8,
    -1.2,       -1.6,       -2.0,       -2.4,       -2.8,       -3.2,       -3.6,       -4.0,       -4.400001,
    -4.800001,  -5.200001,  -5.600001,  -6.000001,  -6.400001,  -6.800001,  -7.200001,  -7.600001,  -8.000001,
    -8.400001,  -8.8,       -9.2,       -9.599999,  -9.999999,  -10.399999, -10.799998, -11.199998, -11.599998,
    -11.999997, -12.399997, -12.799996, -13.199996, -13.599996, -13.999995, -14.399995, -14.799994, -15.199994,
    -15.599994, -15.999993, -16.399994, -16.799994, -17.199993, -17.599993, -17.999992, -18.439993, -18.919992,
    -19.439993, -19.999992, -20.599993, -21.239992, -21.919992, -22.639992, -23.399992, -24.199991, -25.039991,
    -25.919992, -26.839993, -27.799994, -28.799994, -29.839994, -30.919994, -32.039993, -33.199993, -34.399994,
    -35.639996, -36.919994, -38.239994, -39.599995, -40.999996, -42.439995, -43.919994, -45.439995, -46.999996,
    -48.599995, -50.239994, -51.919994, -53.639996, -55.399994, -57.199993, -59.039993, -60.919994, -63.373329,
    -66.399994, -70.0};
const double rovi_db_to_pix_linear[77] = {
    1.0,      0.997222, 0.994444, 0.991667, 0.988678, 0.985374, 0.98207,  0.978478, 0.974402, 0.970326, 0.965106,
    0.959783, 0.954348, 0.948889, 0.943333, 0.937727, 0.932045, 0.926279, 0.920465, 0.914524, 0.908537, 0.902439,
    0.89625,  0.89,     0.88359,  0.877105, 0.870526, 0.863784, 0.856944, 0.85,     0.842857, 0.835588, 0.828182,
    0.820606, 0.812812, 0.804839, 0.796667, 0.788276, 0.779643, 0.770714, 0.761482, 0.751923, 0.742,    0.731667,
    0.72087,  0.709524, 0.6975,   0.684737, 0.671111, 0.65625,  0.64,     0.621539, 0.6,      0.575,    0.55,
    0.525,    0.5,      0.475,    0.45,     0.425,    0.4,      0.375,    0.35,     0.325,    0.3,      0.275,
    0.25,     0.225,    0.2,      0.175,    0.15,     0.125,    0.1,      0.075,    0.05,     0.025,    0.0};

// The grids the curves are read on: k / 100 and -70 + k.
double rovi_pix_to_db_linear(int k) { return k / 100.0; }
double rovi_db_to_pix_db(int k) { return -70.0 + k; }

} // namespace

// ---- creation and teardown ----

long roviutils_common_new(t_object* x, t_roviutils* u, long shownumber) {
    // The outlets are made from right to left, so the order of these calls decides where each one
    // sits on the box.
    u->rightoutlet = floatout(x);
    u->leftoutlet = outlet_new(x, nullptr);
    if (shownumber) {
        u->shownumber = 1;
        u->textrefresh = 1;
    } else {
        u->textrefresh = 0;
    }
    // Starting at 1 lets roviutils_notify see a first switch-off of "active" as a change. Starting
    // at 0 would make it look like no change, and the value would not be remembered.
    u->prevactive = 1;
    u->lastsetresult = 0;
    u->lastvalid = 0;
    return 0;
}

long roviutils_enum_common_new(t_object* x, t_roviutils* u, long flag) {
    u->rightoutlet = floatout(x);
    u->middleoutlet = outlet_new(x, nullptr);
    u->leftoutlet = outlet_new(x, nullptr);
    // The comparison matters because textrefresh is a char: a flag of 256 stored directly would be
    // cut to 0.
    u->textrefresh = flag != 0;
    u->lastsetresult = 0;
    return 0;
}

// Sets only the record and leaves the parameter alone. Position 0 goes with the minimum, so the
// two fields agree; the minimum itself is 0 when it can't be read.
void roviutils_init_to_minimum(t_object* x, t_roviutils* u) {
    u->value = roviutils_getmin(x, u);
    u->distance = 0;
}
void roviutils_init_devicestate(t_object* x, t_roviutils* u) { u->devicestate = roviutils_getparaminfo_long(x, PARAM_INFO_DEVICESTATE); }
// With lastvalid at 0 there is nothing to compare against, so the first switch to active in
// roviutils_output_value_if_active sends the value whatever it is.
void roviutils_init_lastval(t_object*, t_roviutils* u) {
    u->lastval = 0;
    u->lastvalid = 0;
}
void roviutils_init(t_object* x, t_roviutils* u) {
    roviutils_init_to_minimum(x, u);
    roviutils_init_devicestate(x, u);
    roviutils_init_lastval(x, u);
}
void roviutils_common_free(t_object*, t_roviutils* u) { u->textrefresh = 0; }

// ---- property queries ----

long roviutils_getparaminfo_long(t_object* x, long code) {
    Info i(x, code);
    return i.has() ? (long)atom_getlong(i.av) : 0;
}
double roviutils_getparaminfo_float(t_object* x, long code) {
    Info i(x, code);
    return i.has() ? atom_getfloat(i.av) : 0;
}
t_symbol* roviutils_getparaminfo_sym(t_object* x, long code) {
    Info i(x, code);
    return i.has() ? atom_getsym(i.av) : _rovi_sym_nothing;
}

namespace {

// A cached number: the cache when known, else read and (with a record) kept.
template <typename T> T cached(t_object* x, t_roviutils* u, long code, T t_roviutils::*field,
                               char t_roviutils::*known, T unknown) {
    if (u && u->*known) return u->*field;
    Info i(x, code);
    // A failed read leaves the known flag clear, so the next call asks again instead of keeping
    // the fallback.
    if (!i.has()) return unknown;
    T v = (T)atom_getfloat(i.av);
    if (u) {
        u->*field = v;
        u->*known = 1;
    }
    return v;
}

} // namespace

long roviutils_gettype(t_object* x, t_roviutils* u) {
    return cached<long>(x, u, PARAM_INFO_TYPE, &t_roviutils::type, &t_roviutils::typeknown, -1);
}
long roviutils_getunitstyle(t_object* x, t_roviutils* u) {
    return cached<long>(x, u, PARAM_INFO_UNITSTYLE, &t_roviutils::unitstyle, &t_roviutils::unitstyleknown, -1);
}
double roviutils_getmin(t_object* x, t_roviutils* u) {
    return cached<double>(x, u, PARAM_INFO_MMIN, &t_roviutils::mmin, &t_roviutils::mminknown, 0);
}
double roviutils_getmax(t_object* x, t_roviutils* u) {
    return cached<double>(x, u, PARAM_INFO_MMAX, &t_roviutils::mmax, &t_roviutils::mmaxknown, 0);
}
double roviutils_getsteps(t_object* x, t_roviutils* u) {
    return cached<double>(x, u, PARAM_INFO_STEPS, &t_roviutils::steps, &t_roviutils::stepsknown, 0);
}

// Does not go through cached() because it has three outcomes. A refused query gives exponent 0
// with success and is not cached; a query that succeeds without atoms returns -1 and leaves
// *exponent untouched; a real value is cached. roviutils_normalized2real turns the 0 into 1, a
// straight line.
long roviutils_getexponent(t_object* x, t_roviutils* u, double* exponent) {
    if (u && u->exponentknown) {
        *exponent = u->exponent;
        return 0;
    }
    Info i(x, PARAM_INFO_EXPONENT);
    if (i.err != 0) {
        *exponent = 0;
        return 0;
    }
    if (!i.has()) return -1;
    *exponent = atom_getfloat(i.av);
    if (u) {
        u->exponent = *exponent;
        u->exponentknown = 1;
    }
    return 0;
}

double roviutils_getinitial(t_object* x) { return roviutils_getparaminfo_float(x, PARAM_INFO_INITIAL); }

// A missing name comes back as null here and in roviutils_getshortname, not as the "nothing"
// symbol, so callers must test for it.
t_symbol* roviutils_getlongname(t_object* x) {
    Info i(x, PARAM_INFO_LONGNAME);
    return i.has() ? atom_getsym(i.av) : nullptr;
}
t_symbol* roviutils_getshortname(t_object* x) {
    Info i(x, PARAM_INFO_SHORTNAME);
    return i.has() ? atom_getsym(i.av) : nullptr;
}

long roviutils_getminmax(t_object* x, t_roviutils* u, double* mmin, double* mmax) {
    *mmin = roviutils_getmin(x, u);
    *mmax = roviutils_getmax(x, u);
    // The flags are tested after the two getters because those set them. Without a record the
    // result is -1 even when both bounds were read, though *mmin and *mmax are filled either way.
    return u && u->mminknown && u->mmaxknown ? 0 : -1;
}

double roviutils_getvalue(t_object*, t_roviutils* u) { return u->value; }
double roviutils_getdistancevalue(t_object*, t_roviutils* u) { return u->distance; }

// ---- conversions ----

double roviutils_linear2normalized(t_object* x, t_roviutils* u, double v) {
    double lo = 0, hi = 0;
    long known = roviutils_getminmax(x, u, &lo, &hi);
    // An empty or reversed range has no position but the start (the division would be 0/0 or flip).
    if (!(hi > lo)) return 0;
    if (known != 0) v = 0;
    else if (!(v > lo)) v = lo;
    else if (v > hi) v = hi;
    return (v - lo) / (hi - lo);
}

// Bends the position by the exponent before scaling it. With a range of 0 to 100 and exponent 2,
// position 0.5 becomes 0.25 and the result is 25. If the range or exponent is unknown, t stays 0
// and the lower bound is returned.
double roviutils_normalized2real(t_object* x, t_roviutils* u, double n) {
    double lo = 0, hi = 0, e = 1;
    double t = 0;
    if (roviutils_getminmax(x, u, &lo, &hi) == 0 && roviutils_getexponent(x, u, &e) == 0) {
        // An exponent of 0 or below would fold the curve (pow(t, 0) is 1 everywhere).
        if (!(e > 0)) e = 1;
        t = clamp01(n);
        if (e != 1) t = clamp01(std::pow(t, e));
    }
    return (hi - lo) * t + lo;
}

// The straight-line counterpart of roviutils_normalized2real: for a range of 0 to 100, position
// 0.5 gives 50 whatever the exponent. NaN gives the lower bound.
double roviutils_distance2linear(t_object* x, t_roviutils* u, double n) {
    double lo = 0, hi = 0;
    roviutils_getminmax(x, u, &lo, &hi);
    return clamp01(n) * (hi - lo) + lo;
}

// Removes rounding noise next to a whole number, which matters where roviutils_output casts to an
// integer: 2.99999999 becomes 3 and would otherwise be cut to 2. A value such as 2.9999 is too far
// away and stays as it is.
double roviutils_snapvalue(double v) {
    double r = std::round(v);
    return std::fabs(r - v) < 1.1920928955078125e-7 ? r : v;
}

// ---- steps ----

double roviutils_get_temp_step(t_object* x, t_roviutils* u) {
    double steps = roviutils_getsteps(x, u);
    long type = roviutils_gettype(x, u);
    // An enum skips its step count and takes the intervals from its range below.
    if (steps > 1 && type != PARAM_TYPE_ENUM) return steps - 1;
    long us = roviutils_getunitstyle(x, u);
    if (us == PARAM_UNIT_MIDI || us == PARAM_UNIT_PAN || us == PARAM_UNIT_SEMITONES || type == PARAM_TYPE_INT ||
        type == PARAM_TYPE_ENUM || us == PARAM_UNIT_INT)
        return roviutils_getmax(x, u) - roviutils_getmin(x, u);
    return 0;
}

// Also an interval count, with 0 for free movement, which the command key forces. Unlike
// roviutils_get_temp_step, it doesn't look at the unit style.
double roviutils_get_temp_step_for_mousing(t_object* x, t_roviutils* u, long modifiers, double delta) {
    if (modifiers & KEL_MOD_COMMAND) return 0;
    double steps = roviutils_getsteps(x, u);
    if (steps > 1) {
        double s = steps - 1;
        if (steps > 40) {
            // With many steps, a fast drag covers several at once by lowering the interval count.
            // For 128 steps and a delta of 12, k is 2 and the result is 127 / 2 = 63.5, so each
            // move is twice as large. Deltas under 5 give k = 0 and keep single steps.
            long k = (long)std::fabs(delta * 0.2);
            if (k > 0) return s / (double)k;
        }
        return s;
    }
    double r = roviutils_getmax(x, u) - roviutils_getmin(x, u);
    long type = roviutils_gettype(x, u);
    if (type == PARAM_TYPE_ENUM) return r;
    // An integer range of 40 or more is dragged freely; a smaller one moves by whole values.
    if (type == PARAM_TYPE_INT) return r < 40 ? r : 0;
    return 0;
}

// Reads the table without interpolating: the last grid point at or below 1 - p wins. Position 1
// gives entry 0, 6 dB; position 0.5 gives entry 50, about -14 dB; position 0 gives entry 100, -70
// dB.
double roviutils_gain_linear_to_db(double p) {
    double a = clamp01(1 - p);
    int i = 0;
    for (int k = 0; k <= 100; k++)
        if (rovi_pix_to_db_linear(k) <= a) i = k;
    return rovi_pix_to_db_db[i];
}

// Takes the entry for the whole decibel at or below d, so 0 and 0.7 give the same position. For 0
// dB, k reaches 70, the entry is 0.15 and the result is 0.85. NaN is treated as -70 and gives 0.
double roviutils_gain_db_to_linear(double d) {
    if (!(d > -70)) d = -70;
    if (d > 6) d = 6;
    int i = 0;
    for (int k = 0; k <= 76; k++)
        if (rovi_db_to_pix_db(k) <= d) i = k;
    return 1 - rovi_db_to_pix_linear[i];
}

namespace {

// Starts from the value held by the parameter system, not from the record. Returns 0 when the
// position is already at the end in that direction, and 1 once a change has been requested;
// whether it was stored is in lastsetresult.
long step_once(t_object* x, t_roviutils* u, double finestep, int sign) {
    double stored = 0;
    object_parameter_value_get(x, 1, 1, &stored);
    double pos = roviutils_linear2normalized(x, u, stored);
    double s = roviutils_get_temp_step(x, u);
    if (sign > 0 ? pos >= 1 : !(pos > 0)) return 0;
    // finestep counts only when the parameter has no intervals. A position pushed past 0 or 1 is
    // clamped by roviutils_normalized2real.
    pos += sign * (s != 0 ? 1 / s : finestep);
    roviutils_doapply(x, u, 1, roviutils_normalized2real(x, u, pos));
    return 1;
}

} // namespace

long roviutils_inc(t_object* x, t_roviutils* u, double finestep) { return step_once(x, u, finestep, 1); }
long roviutils_dec(t_object* x, t_roviutils* u, double finestep) { return step_once(x, u, finestep, -1); }

// ---- changing the value ----

namespace {

void set_from(t_object* x, t_roviutils* u, long code, char notify, double position, double value) {
    // Code 3 sets from a position, 4 from a real value; the parameter system clamps,
    // quantises and writes back what it stored. Off a parameter both stay as asked.
    u->lastsetresult = (long)object_parameter_value_set(x, code, &position, &value, notify);
    u->value = value;
    u->distance = position;
}

void refresh_text(t_object* x, t_roviutils* u) {
    u->textrefresh = 1;
    roviutils_redraw(x, u);
}

bool differs(double a, double b) { return a != b || std::isnan(a) || std::isnan(b); }

void apply_with(t_object* x, t_roviutils* u, char notify, char sendmodified, double v) {
    // Must be saved first, since the call below overwrites u->value.
    double old = u->value;
    roviutils_do_setvalue(x, u, notify, sendmodified, v);
    // Both comparisons are needed. If 5 is stored and 5.4 is requested, a parameter that rounds to
    // 5 leaves u->value equal to old, yet v differs, so the text is still refilled.
    if (has_textfield(x) && (differs(v, old) || differs(u->value, old))) refresh_text(x, u);
}

} // namespace

// The modified notice goes out even when the parameter system refused the value; only
// lastsetresult shows the refusal.
void roviutils_do_setvalue(t_object* x, t_roviutils* u, char notify, char sendmodified, double v) {
    set_from(x, u, 4, notify, 0, v);
    if (sendmodified) object_notify(x, KEL_CSYMS(s_modified), nullptr);
}
void roviutils_setvalue(t_object* x, t_roviutils* u, char sendmodified, double v) { roviutils_do_setvalue(x, u, 1, sendmodified, v); }
void roviutils_setvalue_assign(t_object* x, t_roviutils* u, char sendmodified, double v) {
    roviutils_do_setvalue(x, u, 0, sendmodified, v);
}
// These four differ only in the two flags they pass on: the setvalueof form sends no modified
// notice, and the assign form passes notify as 0. None of them sends anything to the outlets; a
// caller that wants output must ask for it afterwards.
void roviutils_doapply(t_object* x, t_roviutils* u, char sendmodified, double v) { apply_with(x, u, 1, sendmodified, v); }
void roviutils_apply(t_object* x, t_roviutils* u, double v) { apply_with(x, u, 1, 1, v); }
void roviutils_apply_setvalueof(t_object* x, t_roviutils* u, double v) { apply_with(x, u, 1, 0, v); }
void roviutils_apply_assign(t_object* x, t_roviutils* u, double v) { apply_with(x, u, 0, 1, v); }

void roviutils_do_setdistancevalue(t_object* x, t_roviutils* u, char notify, double n) {
    set_from(x, u, 3, notify, n, 0);
    object_notify(x, KEL_CSYMS(s_modified), nullptr);
}
void roviutils_setdistancevalue(t_object* x, t_roviutils* u, double n) { roviutils_do_setdistancevalue(x, u, 1, n); }
void roviutils_setdistancevalue_assign(t_object* x, t_roviutils* u, double n) { roviutils_do_setdistancevalue(x, u, 0, n); }
// Refills the text on every call, without the comparison with the old value that apply_with makes.
void roviutils_apply_distance(t_object* x, t_roviutils* u, double n) {
    roviutils_do_setdistancevalue(x, u, 1, n);
    if (has_textfield(x)) refresh_text(x, u);
}
void roviutils_apply_distance_assign(t_object* x, t_roviutils* u, double n) {
    roviutils_do_setdistancevalue(x, u, 0, n);
    if (has_textfield(x)) refresh_text(x, u);
}

// Sets first and outputs second, so the outlets carry what the parameter system stored, not the n
// that came in. Output is not forced, so an inactive control changes silently.
void roviutils_rawfloat(t_object* x, t_roviutils* u, double n) {
    roviutils_apply_distance(x, u, n);
    if (roviutils_gettype(x, u) == PARAM_TYPE_ENUM) roviutils_enum_output(x, u, 0);
    else roviutils_output(x, u, 0);
    // Needed for controls without a text field, because the setter redraws only when there is one.
    roviutils_redraw(x, u);
}

namespace {
// Plain pointer arithmetic with no check. A control with a member between its box header and the
// record, or one using the entry points of the other family, would have unrelated memory read as a
// record.
t_roviutils* generic_record(t_object* x) { return (t_roviutils*)((char*)x + ROVIUTILS_GENERIC_OFFSET); }
t_roviutils* dsp_record(t_object* x) { return (t_roviutils*)((char*)x + ROVIUTILS_DSP_OFFSET); }
} // namespace

void roviutils_generic_rawfloat(t_object* x, double n) { roviutils_rawfloat(x, generic_record(x), n); }
void roviutils_dsp_rawfloat(t_object* x, double n) { roviutils_rawfloat(x, dsp_record(x), n); }

// ---- output and activity ----

long roviutils_is_device_active(t_roviutils* u) { return (u->devicestate & 1) == 0; }
long roviutils_output_enabled(t_roviutils* u) { return u->active && roviutils_is_device_active(u); }
// Stricter than roviutils_output_enabled: either inactive automation bit makes the control count
// as inactive here, but the output functions don't test those bits and still send.
long roviutils_is_active(t_roviutils* u) {
    return roviutils_output_enabled(u) && (u->automationstate & (ROVI_AUTO_INACTIVE4 | ROVI_AUTO_INACTIVE8)) == 0;
}

// force overrides the active test but not the guard.
void roviutils_output(t_object* x, t_roviutils* u, long force) {
    if (u->outputguard) return;
    if (!roviutils_output_enabled(u) && !force) return;
    // Sending can run a patch that leads back into this control. The guard drops that nested
    // output, which could otherwise loop without end.
    u->outputguard = 1;
    outlet_float(u->rightoutlet, u->distance);
    if (u->leftoutlet) {
        long t = roviutils_gettype(x, u);
        double v = roviutils_snapvalue(u->value);
        if (t == PARAM_TYPE_INT || t == PARAM_TYPE_ENUM) outlet_int(u->leftoutlet, (t_atom_long)v);
        else outlet_float(u->leftoutlet, v);
    }
    u->outputguard = 0;
}

// The value is used as an index into the item list. An index outside the list sends nothing from
// any outlet, not even the position.
void roviutils_enum_output(t_object* x, t_roviutils* u, long force) {
    if (u->outputguard) return;
    if (!roviutils_output_enabled(u) && !force) return;
    u->outputguard = 1;
    {
        Info items(x, PARAM_INFO_ENUM);
        long i = (long)u->value;
        if (items.has() && i >= 0 && i < items.ac) {
            outlet_float(u->rightoutlet, u->distance);
            if (u->middleoutlet) {
                t_symbol* item = atom_getsym(items.av + i);
                long ac = 0;
                t_atom* av = nullptr;
                // The item's text is parsed so that numeric names leave as numbers: "3" is sent as
                // an int and "0.5" as a float. Only the first atom decides, so "3 Osc" also sends
                // 3. Other text, or text that doesn't parse, goes out as the whole symbol.
                if (item != _rovi_sym_nothing && atom_setparse(&ac, &av, item->s_name) == 0 && ac > 0) {
                    if (atom_gettype(av) == A_FLOAT) outlet_float(u->middleoutlet, atom_getfloat(av));
                    else if (atom_gettype(av) == A_LONG) outlet_int(u->middleoutlet, atom_getlong(av));
                    else outlet_anything(u->middleoutlet, item, 0, nullptr);
                } else {
                    outlet_anything(u->middleoutlet, item, 0, nullptr);
                }
                sysmem_freeptr(av);
            }
            outlet_int(u->leftoutlet, i);
        }
    }
    u->outputguard = 0;
}

// a0 and a1 are the "active" state before and after, d0 and d1 the device state, where nonzero
// means off. The value is remembered on switching off. On switching on it is sent only if it has
// changed since: remembered at 10 and now 30 sends, still 10 stays quiet.
void roviutils_output_value_if_active(t_object* x, t_roviutils* u, long a0, long a1, long d0, long d1) {
    bool sa0 = a0 != 0, sa1 = a1 != 0, sd0 = d0 != 0, sd1 = d1 != 0;
    if (sa0 == sa1 && sd0 == sd1) return;
    if ((sa0 && !sa1 && !(sd0 && sd1)) || (sa1 && sd1 && !sd0)) {
        object_parameter_value_get(x, 1, 1, &u->lastval);
        u->lastvalid = 1;
    }
    if (sa1 && !sd1 && (!sa0 || sd0)) {
        double now = 0;
        object_parameter_value_get(x, 1, 1, &now);
        // Forced because the caller may not have updated the record yet:
        // roviutils_setdevicestate_and_output stores the new device state only after this returns,
        // so the normal test would still see the device as off.
        if (!(u->lastvalid && u->lastval == now)) roviutils_output(x, u, 1);
    }
}

void roviutils_setdevicestate_and_output(t_object* x, t_roviutils* u) {
    long d1 = roviutils_getparaminfo_long(x, PARAM_INFO_DEVICESTATE);
    roviutils_output_value_if_active(x, u, u->active, u->active, u->devicestate, d1);
    // Stored last: if it came first, the old and new states passed above would be equal and
    // nothing would be sent.
    u->devicestate = d1;
}

// Handles two independent kinds of message: parameter changes, which update the caches and then
// trigger reactions, and attribute changes, which don't affect the result.
long roviutils_notify(t_object* x, t_roviutils* u, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    t_parameter_notify_data info{};
    long result = 0;
    if (object_parameter_notify(x, s, msg, sender, data, &info)) {
        if (roviutils_handle_focus_notify(x, &info)) {
            result = 1;
        } else {
            long code = (long)info.code;
            bool one = info.count > 0 && info.atoms;
            // This first switch copies new property values into the caches. Without it the getters
            // would keep returning the old ones, since they never ask again once a value is known.
            switch (code) {
            case PARAM_INFO_TYPE:
                if (one) u->type = (long)atom_getlong(info.atoms), u->typeknown = 1;
                break;
            case PARAM_INFO_MMIN:
                if (one) u->mmin = atom_getfloat(info.atoms), u->mminknown = 1;
                break;
            case PARAM_INFO_MMAX:
                if (one) u->mmax = atom_getfloat(info.atoms), u->mmaxknown = 1;
                break;
            case PARAM_INFO_UNITSTYLE:
                if (one) u->unitstyle = (long)atom_getlong(info.atoms), u->unitstyleknown = 1;
                break;
            case PARAM_INFO_STEPS:
                if (one) u->steps = atom_getfloat(info.atoms), u->stepsknown = 1;
                break;
            case PARAM_INFO_ENUM:
                if (roviutils_gettype(x, u) == PARAM_TYPE_ENUM) {
                    u->mmin = 0, u->mminknown = 1;
                    // An enum's range follows from its item count: 4 items give 0 to 3.
                    u->mmax = (double)(info.count - 1), u->mmaxknown = 1;
                }
                break;
            default:
                break;
            }
            switch (code) {
            case PARAM_INFO_TYPE:
            case PARAM_INFO_UNITSTYLE:
            case PARAM_INFO_UNITS:
                // Skipped when a refill is already pending.
                if (!u->textrefresh && has_textfield(x)) refresh_text(x, u);
                result = 1;
                break;
            case PARAM_INFO_AUTOMATION_STATE:
                u->automationstate = roviutils_getparaminfo_long(x, PARAM_INFO_AUTOMATION_STATE);
                result = 1;
                break;
            case PARAM_INFO_DEVICESTATE:
                roviutils_setdevicestate_and_output(x, u);
                result = 1;
                break;
            default:
                break;
            }
        }
        roviutils_redraw(x, u);
        sysmem_freeptr(info.atoms);
    }
    if (msg == KEL_CSYMS(s_attr_modified) && data) {
        t_symbol* name = (t_symbol*)object_method(data, KEL_CSYMS(s_getname));
        if (name == KEL_CSYMS(s_active)) {
            long a1 = sender ? (long)object_attr_getlong(sender, KEL_CSYMS(s_active)) : u->active;
            // Only "active" changes here, so the device state is passed as both old and new.
            // prevactive is updated afterwards because it supplies the old state.
            roviutils_output_value_if_active(x, u, u->prevactive, a1, u->devicestate, u->devicestate);
            u->prevactive = (char)a1;
        } else if (name == _rovi_sym_valueof) {
            u->textrefresh = 1;
        }
    }
    return result;
}

void roviutils_redraw(t_object* x, t_roviutils*) { jbox_redraw((t_jbox*)x); }

void roviutils_preset(t_object* x) {
    t_symbol* preset = KEL_CSYMS(s__preset);
    void* b = preset->s_thing;
    // Does nothing unless a binbuf is attached to the preset symbol.
    if (!b || object_classname(b) != gensym("binbuf")) return;
    t_roviutils* u = generic_record(x);
    // The four letters match the arguments that follow: object, class name, the symbol "float" and
    // the value.
    binbuf_vinsert((t_binbuf*)b, "ossf", x, object_classname(x), KEL_CSYMS(s_float), u->value);
}

// text must have room for 256 characters. Any other inlet or outlet number leaves it untouched.
void roviutils_assist(t_object* x, void*, long io, long index, char* text) {
    t_roviutils* u = generic_record(x);
    double lo = 0, hi = 0;
    roviutils_getminmax(x, u, &lo, &hi);
    if (io == 1 || (io == 2 && index == 0)) std::snprintf(text, 256, "(int/float) Parameter Value (%.2f-%.2f)", lo, hi);
    else if (io == 2 && index == 1) std::snprintf(text, 256, "Parameter Raw Value (0.-1.)");
}

void roviutils_getjrgba(long index, t_jrgba* c) {
    static const double rgb[23][3] = {
        {0.666667, 0.698039, 0.717647}, {0.850980, 0.866667, 0.886275}, {0.925490, 0.400000, 0.058824},
        {0.101961, 0.121569, 0.172549}, {0.755734, 0.781140, 0.828077}, {0.422690, 0.464240, 0.545098},
        {0.403922, 0.454902, 0.549020}, {0.274510, 0.325490, 0.400000}, {1, 1, 1},
        {0.996078, 0.380392, 0},        {0.949020, 0.756863, 0.309804}, {0.815686, 0.847059, 0.886275},
        {1, 0, 0},                      {0.917647, 0.949020, 0.054902}, {0.572549, 0.615686, 0.658824},
        {0.113725, 0.117647, 0.003922}, {0, 0, 0},                      {0.815686, 0.847059, 0.886275},
        {0.474510, 0.498039, 0.509804}, {0.180392, 0.576471, 0.898039}, {0, 0.854902, 0.278431},
        {1, 0.403922, 0},               {1, 1, 1}};
    c->alpha = 1;
    // An index outside 0 to 22 changes only alpha, so the caller's red, green and blue remain.
    if (index < 0 || index > 22) return;
    c->red = rgb[index][0];
    c->green = rgb[index][1];
    c->blue = rgb[index][2];
}
