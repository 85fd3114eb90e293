// Parameter values in their three domains (real, linear, distance), clipping and
// stepping, and the texts of values by unit style, both ways.
#include "params/params_impl.h"

#include "data/kel_pcre.h"
#include "kernel/kel_locale.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kelparam;

namespace {

// The index is the semitone above C. note2num compares upper-case text with these names, so they
// must stay upper case.
const char* const k_notes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const k_native_error = "error in native unit style resolution";

double clip(double x, double lo, double hi) {
    if (!(x > lo)) return lo;   // NaN gives the bottom too
    return x > hi ? hi : x;
}

// The curve between linear and real values; a range without width has one value.
double curve(const t_param_object* d, double x, double power) {
    double lo = range_min(d), hi = range_max(d);
    // Clipping keeps the base of the power within 0 to 1, as a negative base with a fractional
    // power would give NaN.
    x = clip(x, lo, hi);
    // Handled before the formula, which would divide by a width of zero.
    if (d->exponent == 1.0 || hi == lo) return hi == lo ? lo : x;
    // Both ends stay fixed and the middle bends. In 0..100 with exponent 2, 50 becomes 25; with
    // the reciprocal power 0.5, 25 becomes 50 again.
    return std::pow((x - lo) / (hi - lo), power) * (hi - lo) + lo;
}

t_symbol* item_text(const t_atom* a) {
    if (a->a_type == A_SYM) return a->a_w.w_sym;
    // Other atoms are turned into text and kept as a symbol, so callers may hold the name without
    // freeing it.
    return gensym(atom_string(a));
}

// The first match's groups: the number group and the unit group.
struct Parsed {
    // Stays false when the pattern or the match fails; callers then keep the value they had.
    bool matched = false;
    double number = 0;
    std::string unit;
};

double number_of(const t_atom* a, double keep) {
    switch (a->a_type) {
    case A_FLOAT: return a->a_w.w_float;
    case A_LONG: return (double)a->a_w.w_long;   // read as a double: exact for every 53-bit integer
    case A_SYM: {
        // Forces the point as decimal sign, whatever the user's locale, while strtod runs. strtod
        // also reads "-INF" as minus infinity, and an empty text as 0.
        kel::CLocale c;
        return std::strtod(a->a_w.w_sym->s_name, nullptr);
    }
    default: return keep;
    }
}

Parsed parse_number_and_unit(const char* upper) {
    Parsed out;
    // Expects upper-case text, as the units are spelled so. "2.5 KHZ" gives 2.5 and KHZ. Number
    // and unit may both be empty, so a text without a number can still match.
    t_kelpcre* re = kelpcre_new("([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)");
    if (!re) return out;
    t_atomarray* matches = nullptr;
    if (kelpcre_execute(re, upper, &matches, nullptr) == 0 && matches) {
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(matches, &ac, &av);
        if (ac > 0) {
            out.matched = true;
            const t_atom* num = av;
            // When the second atom is an array, it holds the groups: number first, then unit.
            // Otherwise the first atom serves as the number and the unit stays empty.
            if (ac > 1 && atomisatomarray(av + 1)) {
                long gc = 0;
                t_atom* gv = nullptr;
                atomarray_getatoms((t_atomarray*)av[1].a_w.w_obj, &gc, &gv);
                if (gc >= 1) num = gv;
                // At most three characters are kept, the length of the longest unit; with the
                // closing zero, a caller's buffer needs four bytes.
                if (gc >= 2 && gv[1].a_type == A_SYM) out.unit.assign(gv[1].a_w.w_sym->s_name, 0,
                                                                        std::min<size_t>(3, std::strlen(gv[1].a_w.w_sym->s_name)));
                out.number = number_of(num, 0);
            } else {
                out.number = number_of(num, 0);
            }
        }
        // Number and unit have been copied into the result, so the match arrays can go.
        object_free(matches);
    }
    object_free(re);
    return out;
}

std::string upper_copy(const char* text) {
    std::string s = text ? text : "";
    // The cast matters: toupper is undefined for negative char values, which bytes above 127 may
    // be.
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// Cuts toward zero within 32 bits: 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647. NaN and
// the limits are caught first because the plain cast is undefined for them.
long truncate32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647L;
    if (v <= -2147483648.0) return -2147483647L - 1;
    return (long)(int32_t)v;
}

// Completes a text with custom units: through a "sprintf" box class when one is
// registered (it reads its own format), else a blank and the units.
void append_units(t_param_object* d, char* buffer, long length, double v) {
    if (length <= 0) return;
    t_symbol* box = gensym("box");
    t_symbol* sprintf_name = gensym("sprintf");
    t_object* fmt = nullptr;
    if (class_findbyname(box, sprintf_name)) {
        t_atom arg;
        atom_setsym(&arg, d->units);
        fmt = (t_object*)object_new_typed(box, sprintf_name, 1, &arg);
    }
    long ac = 0;
    t_atom* av = nullptr;
    // The argument array belongs to this function afterwards and is freed on both paths below.
    if (fmt) object_method(fmt, gensym("getargs"), &ac, &av);
    if (fmt && ac > 0 && av) {
        // The text so far fills symbol arguments, while float and integer arguments receive the
        // value itself.
        t_symbol* sofar = gensym(buffer);
        for (long i = 0; i < ac; i++) {
            if (av[i].a_type == A_SYM) atom_setsym(av + i, sofar);
            else if (av[i].a_type == A_FLOAT) atom_setfloat(av + i, v);
            else if (av[i].a_type == A_LONG) atom_setlong(av + i, (t_atom_long)round_away(v));
        }
        std::string out(4096, '\0');
        object_method(fmt, gensym("eval"), out.data(), (void*)(t_atom_long)ac, av);
        // Leaves room for the closing zero, which strncpy does not write when it cuts the text: a
        // length of 256 copies at most 255 characters.
        long n = std::min<long>(length - 1, 4096);
        std::strncpy(buffer, out.c_str(), (size_t)n);
        buffer[n] = 0;
        sysmem_freeptr(av);
    } else {
        // An array may have come back although the count is 0, so it is freed here too.
        if (av) sysmem_freeptr(av);
        strncat_zero(buffer, " ", length);
        strncat_zero(buffer, d->units->s_name, length);
    }
    if (fmt) object_free(fmt);
}

} // namespace

namespace kelparam {

// An enum is measured by item index, whatever its mmin and mmax hold: three items span 0 to 2.
double range_min(const t_param_object* d) { return d->type == PARAM_TYPE_ENUM ? 0.0 : d->mmin; }
double range_max(const t_param_object* d) {
    return d->type == PARAM_TYPE_ENUM ? (double)(d->enumcount - 1) : d->mmax;
}

} // namespace kelparam

KEL_API double param_object_clip_and_step(t_object* desc, double x) {
    t_param_object* d = desc_of(desc);
    if (!d || d->type >= PARAM_TYPE_BLOB) return x;
    if (d->type == PARAM_TYPE_ENUM) {
        // Written so that NaN fails the comparison and gives 0. The index is not rounded here; the
        // rovival setter does that.
        double v = 0 < x ? x : 0;
        double top = d->enumcount > 0 ? (double)(d->enumcount - 1) : 0;
        return v > top ? top : v;
    }
    double lo = d->mmin, hi = d->mmax;
    double v = clip(x, lo, hi);
    // Steps count the positions, both ends included, so there is one gap fewer. In 0..10 with 5
    // steps the gap is 2.5, and 3.9 lands on 5. Below two steps there is no grid.
    if (d->steps >= 2) {
        double size = (hi - lo) / (double)(d->steps - 1);
        // A range without width would divide by zero in the next line.
        if (size == 0) return lo;
        double k = round_away((v - lo) / size);
        v = k * size + lo;
    }
    return v;
}

KEL_API double param_object_linear2real(t_object* desc, double x) {
    t_param_object* d = desc_of(desc);
    return d ? curve(d, x, d->exponent) : x;
}

// Undoes linear2real by using the reciprocal exponent. Without a description the value passes
// unchanged.
KEL_API double param_object_real2linear(t_object* desc, double x) {
    t_param_object* d = desc_of(desc);
    return d ? curve(d, x, 1.0 / d->exponent) : x;
}

KEL_API double param_object_distance2real(t_object* desc, double dist) {
    t_param_object* d = desc_of(desc);
    if (!d) return dist;
    dist = clip(dist, 0, 1);
    double lo = range_min(d), hi = range_max(d);
    // The distance runs along the linear range and the curve comes after: in 0..100 with exponent
    // 2, 0.5 gives 50, then 25.
    double real = param_object_linear2real(desc, (hi - lo) * dist + lo);
    // Types other than float land on whole values: with three enum items, 0.6 gives 1.2 and then
    // 1.
    return d->type != PARAM_TYPE_FLOAT ? round_away(real) : real;
}

KEL_API double param_object_real2distance(t_object* desc, double x) {
    t_param_object* d = desc_of(desc);
    if (!d) return x;
    double lo = range_min(d), hi = range_max(d);
    // Without width every value sits at the bottom, and the division below would fail.
    if (hi == lo) return 0;
    // Undoes the curve first, so 25 in 0..100 with exponent 2 is 50 linear and gives distance 0.5.
    double linear = param_object_real2linear(desc, clip(x, lo, hi));
    return (linear - lo) / (hi - lo);
}

KEL_API double param_object_parameter_do_mmin_get(t_object* desc) {
    return desc ? range_min(desc_of(desc)) : 0;
}

KEL_API double param_object_parameter_do_mmax_get(t_object* desc) {
    return desc ? range_max(desc_of(desc)) : 0;
}

KEL_API long param_object_parameter_valuetostring(t_object* desc, char* buffer, long length, double x) {
    t_param_object* d = desc_of(desc);
    if (!d || !buffer || length <= 0) return -1;
    kel::CLocale c;
    // The argument is linear, but the text shows the real value.
    double v = param_object_linear2real(desc, x);
    size_t n = (size_t)length;
    if (d->type == PARAM_TYPE_ENUM) {
        long i = (long)round_away(v);
        // An index outside the list gives an empty text and still counts as success.
        const char* text = i >= 0 && i < d->enumcount ? item_text(d->enumvals + i)->s_name : "";
        strncpy_zero(buffer, text, length);
        return 0;
    }
    // Custom units format the number as native; the units join it at the end.
    int style = d->unitstyle == PARAM_UNIT_CUSTOM ? PARAM_UNIT_NATIVE : d->unitstyle;
    double mag = std::fabs(v);
    switch (style) {
    case PARAM_UNIT_NATIVE:
        if (d->type == PARAM_TYPE_INT) snprintf_zero(buffer, n, "%ld", (long)round_away(v));
        else if (d->type == PARAM_TYPE_FLOAT) snprintf_zero(buffer, n, "%.2f", v);
        else {
            // Neither int nor float: the error is posted and the buffer is left as the caller
            // passed it.
            object_error(d->owner, "%s", k_native_error);
            return 0;
        }
        break;
    case PARAM_UNIT_INT: snprintf_zero(buffer, n, "%ld", (long)round_away(v)); break;
    case PARAM_UNIT_FLOAT: snprintf_zero(buffer, n, "%.2f", v); break;
    case PARAM_UNIT_MS:
    case PARAM_UNIT_HZ: {
        const char* small = style == PARAM_UNIT_MS ? "ms" : "Hz";
        const char* big = style == PARAM_UNIT_MS ? "s" : "kHz";
        // Precision falls as the value grows, to keep the text short: 440 gives "440 Hz", 1500
        // "1.50 kHz" and 12345 "12.3 kHz". The test uses the signed value, so negative values keep
        // two decimals.
        if (v < 10) snprintf_zero(buffer, n, "%.2f %s", v, small);
        else if (v < 100) snprintf_zero(buffer, n, "%.1f %s", v, small);
        else if (v < 1000) snprintf_zero(buffer, n, "%.0f %s", v, small);
        else if (v < 10000) snprintf_zero(buffer, n, "%.2f %s", v * 0.001, big);
        else snprintf_zero(buffer, n, "%.1f %s", v * 0.001, big);
        break;
    }
    case PARAM_UNIT_DB:
        // One decimal below 10 in size, none beyond: -6.02 gives "-6.0 dB" and -69 gives "-69 dB".
        // From -70 downward the text is "-inf dB".
        if (mag < 10) snprintf_zero(buffer, n, "%.1f dB", v);
        else if (v > -70) snprintf_zero(buffer, n, "%.0f dB", v);
        else snprintf_zero(buffer, n, "-inf dB");
        break;
    case PARAM_UNIT_PERCENT:
        if (d->type == PARAM_TYPE_INT) snprintf_zero(buffer, n, "%ld %%", (long)v);
        else if (mag < 10) snprintf_zero(buffer, n, "%.2f %%", v);
        else if (mag < 100) snprintf_zero(buffer, n, "%.1f %%", v);
        else snprintf_zero(buffer, n, "%.0f %%", v);
        break;
    case PARAM_UNIT_PAN: {
        // Rounds the size and shows the side as a letter: -30.4 gives "30L", and anything under
        // 0.5 on either side gives "C".
        long k = (long)(mag + 0.5);
        if (k == 0) snprintf_zero(buffer, n, "C");
        else if (v < 0) snprintf_zero(buffer, n, "%ldL", k);
        else snprintf_zero(buffer, n, "%ldR", (long)(v + 0.5));
        break;
    }
    case PARAM_UNIT_SEMITONES:
        // The cast cuts toward zero, so half is added away from zero first: -2.6 becomes -3.1 and
        // then "-3 st". Positive values carry a plus sign.
        if (v < 0) snprintf_zero(buffer, n, "%ld st", (long)(v - 0.5));
        else if (v == 0) snprintf_zero(buffer, n, "0 st");
        else snprintf_zero(buffer, n, "+%ld st", (long)(v + 0.5));
        break;
    case PARAM_UNIT_MIDI: param_object_parameter_cnote2str((long)round_away(v), buffer, length, 0); break;
    default: return -1;
    }
    if (d->unitstyle == PARAM_UNIT_CUSTOM && d->units && d->units->s_name[0]) append_units(d, buffer, length, v);
    return 0;
}

KEL_API char* param_object_parameter_string_get(t_object* desc, char** out, double x) {
    t_param_object* d = desc_of(desc);
    static char empty[1] = {0};
    if (!d || !d->owner) return empty;
    // Without out, the text lives in the description and the next such call overwrites it. With
    // out, the caller receives a new 256-byte buffer and must free it.
    char* buffer = d->valuetext;
    if (out) {
        buffer = (char*)sysmem_newptrclear(256);
        if (!buffer) return empty;
        *out = buffer;
    }
    // Ensures an empty string if the conversion below fails without writing.
    buffer[0] = 0;
    typedef t_kel_err (*t_tostring)(t_object*, char*, long, double);
    // The owner's own method takes precedence over the built-in conversion.
    if (method m = zgetfn(d->owner, gensym("valuetostring"))) ((t_tostring)m)(d->owner, buffer, 256, x);
    else param_object_parameter_valuetostring(desc, buffer, 256, x);
    return buffer;
}

KEL_API double param_object_parameter_value_get(t_object* desc, const char* text) {
    t_param_object* d = desc_of(desc);
    double result = 0;
    if (!d || !d->owner) return 0;
    typedef t_kel_err (*t_fromstring)(t_object*, double*, const char*);
    // The result starts at 0, so a text that the built-in conversion cannot match gives 0.
    if (method m = zgetfn(d->owner, gensym("stringtovalue"))) ((t_fromstring)m)(d->owner, &result, text);
    else param_object_parameter_stringtovalue(desc, &result, text);
    return result;
}

KEL_API void param_object_get_value_and_unit(char* text, double* value, char* unit) {
    if (!text) return;
    // Changes the caller's text in place, which must therefore be writable; stringtovalue works on
    // a copy instead.
    for (char* p = text; *p; ++p) *p = (char)std::toupper((unsigned char)*p);
    Parsed p = parse_number_and_unit(text);
    // Without a match, value and unit keep what they held.
    if (!p.matched) return;
    if (value) *value = p.number;
    if (unit) {
        // Needs four bytes in unit: up to three characters and the closing zero.
        std::memcpy(unit, p.unit.c_str(), p.unit.size());
        unit[p.unit.size()] = 0;
    }
}

KEL_API long param_object_parameter_stringtovalue(t_object* desc, double* value, const char* text) {
    t_param_object* d = desc_of(desc);
    if (!d || !value) return -1;
    // The caller's text stays as typed: parsing works on an upper-case copy.
    std::string upper = upper_copy(text);
    if (d->type == PARAM_TYPE_ENUM) {
        *value = -1;
        // Items are compared with the text as typed, so case counts. The first of equal items
        // wins; no match leaves -1 and still returns 0.
        for (long i = 0; i < d->enumcount; i++)
            if (std::strcmp(item_text(d->enumvals + i)->s_name, text ? text : "") == 0) {
                *value = (double)i;
                break;
            }
        return 0;
    }
    int style = d->unitstyle == PARAM_UNIT_CUSTOM ? PARAM_UNIT_NATIVE : d->unitstyle;
    if (style == PARAM_UNIT_MIDI) {
        *value = (double)param_object_parameter_note2num(text);
        return 0;
    }
    if (style < 0 || style > PARAM_UNIT_NATIVE) return -1;
    if (style == PARAM_UNIT_NATIVE && d->type >= PARAM_TYPE_BLOB) {
        object_error(d->owner, "%s", k_native_error);
        return 0;
    }
    Parsed p = parse_number_and_unit(upper.c_str());
    // The value is input as well as output: when nothing matches, the caller's old number is used.
    double num = p.matched ? p.number : *value;
    switch (style) {
    case PARAM_UNIT_NATIVE: num = d->type == PARAM_TYPE_INT ? (double)truncate32(num) : num; break;
    case PARAM_UNIT_INT: num = (double)truncate32(num); break;
    case PARAM_UNIT_MS:
        // Values are kept in milliseconds, so "2 s" becomes 2000, while "2 ms" or a bare 2 stays
        // 2.
        if (p.unit == "S") num *= 1000;
        break;
    case PARAM_UNIT_HZ:
        if (p.unit == "KHZ") num *= 1000;
        break;
    case PARAM_UNIT_PAN:
        // The letter decides the side, whatever sign was typed: "30L" and "-30L" both give -30.
        // The left side is also rounded to a whole number.
        if (p.unit == "L") num = -(double)(t_atom_long)(std::fabs(num) + 0.5);
        else if (p.unit == "R") num = std::fabs(num);
        break;
    default: break;
    }
    *value = num;
    return 0;
}

KEL_API void param_object_parameter_num2note(long n, char* buffer, long length) {
    if (!buffer || length <= 0) return;
    long idx = n % 12;
    if (idx < 0) idx = -idx;
    strncpy_zero(buffer, k_notes[idx], length);
    char octave[4] = {0};
    if (n > 23) {
        // Writes the octave as one digit character: 60 / 12 + 46 is 51, the character 3, so note
        // 60 is "C3". The highest note cnote2str passes, 139, gives 57, the character 9.
        octave[0] = (char)(n / 12 + 46);
    } else if (n >= 0) {
        octave[0] = '-';
        // The two octaves below 24 are negative: 0 gives "C-2" and 12 gives "C-1".
        octave[1] = (char)(50 - n / 12);
    }
    strncat_zero(buffer, octave, length);
}

KEL_API void param_object_parameter_cnote2str(long n, char* buffer, long length, long octaveflag) {
    if (!buffer || length <= 0) return;
    // Notes outside 0 to 127 show only the side on which they fall out.
    if (n < 0) strncpy_zero(buffer, "-", length);
    else if (n >= 128) strncpy_zero(buffer, "+", length);
    else param_object_parameter_num2note(octaveflag ? n + 12 : n, buffer, length);
}

KEL_API long param_object_parameter_note2num(const char* text) {
    t_kelpcre* re = kelpcre_new("([0-9]*[A-G,a-g]?#?) *([\\+|-]?\\d|)");
    if (!re) return -1;
    t_atomarray* matches = nullptr;
    // Stays -1 unless a note is recognised, so callers can tell failure from note 0.
    long result = -1;
    if (kelpcre_execute(re, text ? text : "", &matches, nullptr) == 0 && matches) {
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(matches, &ac, &av);
        const t_atom* note = ac > 0 ? av : nullptr;
        long octave = 0;
        if (ac > 1 && atomisatomarray(av + 1)) {
            long gc = 0;
            t_atom* gv = nullptr;
            atomarray_getatoms((t_atomarray*)av[1].a_w.w_obj, &gc, &gv);
            note = gc > 0 ? gv : nullptr;
            // An octave group that is empty or not a number counts as octave 0.
            if (gc > 1 && (gv[1].a_type == A_LONG || gv[1].a_type == A_FLOAT)) octave = (long)atom_getlong(gv + 1);
        }
        if (note) {
            long base = -1;
            if (note->a_type == A_LONG || note->a_type == A_FLOAT) {
                // A plain number is taken as the note itself, so 60 stays 60.
                base = (long)atom_getlong(note);
            } else if (note->a_type == A_SYM) {
                std::string s = upper_copy(note->a_w.w_sym->s_name).substr(0, 2);
                // The 24 matches num2note, where octave 0 starts at note 24: "C3" gives 24 + 0 +
                // 36 = 60, and "C#-1" gives 25 - 12 = 13.
                for (long i = 0; i < 12; i++)
                    if (s == k_notes[i]) base = i + 24;
            }
            if (base >= 0) result = base + octave * 12;
        }
        object_free(matches);
    }
    object_free(re);
    return result;
}
