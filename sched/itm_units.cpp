// Time values: units, note values, the text and atom forms, formatting, and the
// conversions between ticks, milliseconds, samples and bars.beats.units.
#include "sched/itm_internal.h"

#include "data/quickmap.h"
#include "kernel/kel.h"
#include "kernel/kel_saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

using namespace kelitm;

namespace {

// Unit names as interned symbols. gensym gives one pointer per spelling, so the code below tells
// units apart by comparing pointers and not text.
struct Units {
    t_symbol* ms = gensym("ms");
    t_symbol* hz = gensym("hz");
    t_symbol* hms = gensym("hh:mm:ss");
    t_symbol* samples = gensym("samples");
    t_symbol* ticks = gensym("ticks");
    t_symbol* bbu_long = gensym("bars.beats.units");
    t_symbol* bbu = gensym("bbu");
    t_symbol* notes = gensym("notevalues");
};
// The table is built on the first call, not at program start, so gensym is not run during static
// initialisation. Later calls return the same object.
const Units& u() {
    static const Units k;
    return k;
}

// Null until notevalues_build has filled the map, and still null if the map could not be made, so
// users test it before a lookup.
t_quickmap* g_notes = nullptr;
std::once_flag g_notes_once;

// Ticks at 480 to the quarter note, whatever the resolution is. A dotted value is 3/2 of the plain
// one and a triplet 2/3: 4n is 480, 4nd 720, 4nt 320. 128nd would be 22.5 and is held as 22. No
// tick count occurs twice, which lets itm_notevalue_name look up in the other direction.
const struct {
    const char* name;
    long ticks;
} kNoteValues[] = {
    {"1nd", 2880}, {"1n", 1920}, {"2nd", 1440}, {"1nt", 1280}, {"2n", 960},   {"4nd", 720},
    {"2nt", 640},  {"4n", 480},  {"8nd", 360},  {"4nt", 320},  {"8n", 240},   {"16nd", 180},
    {"8nt", 160},  {"16n", 120}, {"32nd", 90},  {"16nt", 80},  {"32n", 60},   {"64nd", 45},
    {"32nt", 40},  {"64n", 30},  {"128nd", 22}, {"128n", 15},
};

// Builds the map on demand, so a lookup does not depend on notevalues_build having been called
// earlier.
t_quickmap* notes() {
    notevalues_build();
    return g_notes;
}

// Transport values with the defaults a missing transport reads as.
double tempo_of(t_itm* x) { return x ? itm_gettempo(x) : 120.0; }
double sr_of(t_itm* x) { return x ? itm_getsr(x) : 44100.0; }
void sig_of(t_itm* x, long* num, long* den) {
    *num = 4;
    *den = 4;
    // The 4/4 written above stays in place when there is no transport.
    if (x) itm_gettimesignature(x, num, den);
}

// A numerator below 1 would make a bar 0 ticks long, and a beat shorter than one
// tick a modulus of 0: both read as the smallest safe value.
struct Sig {
    // Lengths in ticks at the current resolution. ibeat is the beat as a whole number of at least
    // 1, since it serves as the divisor of an integer remainder.
    double beat;
    double bar;
    long num;
    long ibeat;
};
// At a resolution of 480, 6/8 gives a beat of 4 / 8 * 480 = 240 ticks and a bar of 1440. Callers
// should go on with the returned num, which is already raised to 1 where needed.
Sig sig(long num, long den) {
    Sig s;
    s.num = num < 1 ? 1 : num;
    if (den < 1) den = 1;
    s.beat = 4.0 / double(den) * itm_getresolution();
    s.bar = double(s.num) * s.beat;
    s.ibeat = std::max(1L, kel_saturate<long>(s.beat));
    return s;
}

// The count n picks the row, so the meaning of a value depends on how many there are: seconds;
// minutes, seconds; hours, minutes, seconds; or those three and milliseconds. {1, 30} gives 60000
// + 30000 = 90000 ms. n must be 1 to 4, as it indexes the table.
double clocktime(const long* a, long n) {
    static const double scale[4][4] = {
        {1000, 0, 0, 0}, {60000, 1000, 0, 0}, {3600000, 60000, 1000, 0}, {3600000, 60000, 1000, 1}};
    double v = 0;
    for (long i = 0; i < n; ++i) v += double(a[i]) * scale[n - 1][i];
    return v;
}

} // namespace

// Fills the name and tick map once, whichever thread comes first. A failed quickmap_new is not
// tried again, because the once flag is then spent.
void kelitm::notevalues_build() {
    std::call_once(g_notes_once, [] {
        t_quickmap* m = quickmap_new();
        if (!m) return;
        // The tick count itself is stored in the pointer slot. It is a number and must not be
        // dereferenced.
        for (const auto& n : kNoteValues)
            quickmap_add(m, gensym(n.name), reinterpret_cast<void*>(intptr_t(n.ticks)));
        quickmap_readonly(m, 1);
        // Assigned last, so a non-null g_notes means a filled map.
        g_notes = m;
    });
}

// Returns 0 for a null or unknown name, which no table entry uses. The result counts 480 to the
// quarter, so a caller that wants ticks at the current resolution has to scale it, as
// itm_parse_symlist does.
KEL_API double itm_notevalue_ticks(t_symbol* name) {
    void* v = nullptr;
    if (!name || !notes() || quickmap_lookup_key1(notes(), name, &v) != 0) return 0;
    return double(intptr_t(v));
}

// Matches exact tick counts only: 480 gives 4n, 481 gives null.
KEL_API t_symbol* itm_notevalue_name(long ticks) {
    void* v = nullptr;
    if (!notes() || quickmap_lookup_key2(notes(), reinterpret_cast<void*>(intptr_t(ticks)), &v) != 0) return nullptr;
    return static_cast<t_symbol*>(v);
}

KEL_API long itm_validunit(t_symbol* s) {
    const Units& k = u();
    return s && (s == k.ms || s == k.hz || s == k.hms || s == k.samples || s == k.ticks || s == k.bbu_long ||
                 s == k.bbu || s == k.notes);
}

// Units whose length in time does not depend on the tempo. The parsers give values in these units
// as milliseconds, whereas tempo-relative ones come out as ticks.
KEL_API long itm_isunitfixed(t_symbol* s) {
    const Units& k = u();
    return s && (s == k.ms || s == k.hz || s == k.hms || s == k.samples);
}

// ---- plain conversions (480 here is the quarter note's fixed tick count for ms, not the resolution) ----

KEL_API double itm_tickstoms(t_itm* x, double ticks) { return ticks / 480.0 * (60000.0 / tempo_of(x)); }
// At tempo 120, 500 ms is 120 / 60000 * 500 * 480 = 480 ticks, one quarter note.
KEL_API double itm_mstoticks(t_itm* x, double ms) { return tempo_of(x) / 60000.0 * ms * 480.0; }
// The result keeps its fraction; rounding to whole samples is left to the caller.
KEL_API double itm_mstosamps(t_itm* x, double ms) { return sr_of(x) * ms * 0.001; }
KEL_API double itm_sampstoms(t_itm* x, double samples) { return samples / (sr_of(x) * 0.001); }
// Counts ticks at the current resolution, unlike the millisecond conversions above, and drops any
// fraction of the sample rate. At tempo 120, resolution 480 and 44100 Hz, 480 ticks last 0.5 s and
// give 22050 samples.
KEL_API double itm_tickstosamps(t_itm* x, double ticks) {
    if (ticks == 0) return 0;
    double t = tempo_of(x);
    return std::trunc(sr_of(x)) * (ticks / (t * itm_getresolution() / 60000.0) / 1000.0);
}

// ---- bars.beats.units ----

KEL_API void itm_tickstobarbeatunits_timesig(long num, long den, long* bars, long* beats, double* units, long onebased,
                                             double ticks) {
    Sig g = sig(num, den);
    // Truncation is toward zero, so ticks within one bar of zero on either side give 0 whole bars;
    // the branches below tell the two sides apart.
    double B = std::trunc(ticks / g.bar);
    // Only whole ticks are counted in the units. itm_tickstobarbeatunits_relative adds the
    // fraction back itself.
    long r = kel_saturate<long>(std::fabs(ticks)) % g.ibeat;
    long b, t;
    double un;
    // In 4/4 at resolution 480, tick 2500 holds one bar of 1920 with 580 left, which is one beat
    // and 100 units: 1.1.100 counted from zero, 2.2.100 counted from one.
    if (ticks >= 0) {
        b = kel_saturate<long>(B);
        t = kel_saturate<long>((ticks - B * g.bar) / g.beat);
        un = double(r);
        if (onebased) {
            b = kel_saturating_add(b, 1L);
            t = kel_saturating_add(t, 1L);
        }
    } else {
        // Before tick 0 the beats and units are measured from the end of the bar. Counted from
        // one, in 4/4 at resolution 480, tick -100 gives bar -1, beat trunc(5 - 100 / 480) = 4 and
        // units 480 - 100 = 380. There is no bar 0 in that count.
        b = kel_saturate<long>(B - (onebased ? 1 : 0));
        t = kel_saturate<long>(double(g.num) + (onebased ? 1 : 0) - (std::fabs(ticks) - std::fabs(B) * g.bar) / g.beat);
        un = r ? g.beat - double(r) : 0;
    }
    if (bars) *bars = b;
    if (beats) *beats = t;
    if (units) *units = un;
}

// Each output pointer of these conversions may be null. This is the inverse of the one above, so
// onebased must match the call that made the numbers.
KEL_API void itm_barbeatunitstoticks_timesig(long num, long den, long bars, long beats, double* ticks, long onebased,
                                             double units) {
    Sig g = sig(num, den);
    double v;
    if (bars >= 0) {
        if (onebased) {
            // A bar or beat of 0 in one-based input is read as the first one. Bars are not
            // negative here, so the plain decrement cannot overflow, while beats may be any long
            // and saturate.
            if (bars) --bars;
            if (beats) beats = kel_saturating_sub(beats, 1L);
        }
        // One-based 2.2.100 in 4/4 at resolution 480 is 1920 + 480 + 100 = 2500.
        v = double(bars) * g.bar + double(beats) * g.beat + units;
    } else {
        if (onebased) {
            // Bar -1 becomes 0, the bar that ends at tick 0.
            ++bars;
            if (beats) beats = kel_saturating_sub(beats, 1L);
        }
        // Beats are counted back from the bar's end. One-based -1.4.380 has become bar 0, beat 3
        // here, so the result is 0 - (4 - 3) * 480 + 380 = -100. The floor of 0 keeps a beat
        // number beyond the bar from moving past its end.
        v = -(std::fabs(double(bars)) * g.bar) - double(std::max(kel_saturating_sub(g.num, beats), 0L)) * g.beat + units;
    }
    if (ticks) *ticks = v;
}

// Positions count from the last time signature origin: tick O is bar Ob, beat Ot, units Ou.
// Without a transport that is tick 0 at 1.1.0. With an origin of tick 1920 at 2.1.0 in 4/4 at
// resolution 480, tick 2500 lies 580 after it, or 0.1.100, and reads as 2.2.100.
KEL_API void itm_tickstobarbeatunits_relative(t_itm* x, long* bars, long* beats, double* units, double ticks) {
    double O = 0, Ou = 0;
    long Ob = 1, Ot = 1, num, den;
    if (x) itm_gettimesigorigin(x, &O, &Ob, &Ot, &Ou);
    sig_of(x, &num, &den);
    Sig g = sig(num, den);
    double R = itm_getresolution();
    double d = ticks - O;
    long b, t;
    double un;
    // Asked for from zero, because the origin's own bar and beat, which count from one, are added
    // below.
    itm_tickstobarbeatunits_timesig(g.num, den, &b, &t, &un, 0, d);
    un = Ou + un + (d - std::trunc(d));
    if (un >= R) {
        t = kel_saturating_add(t, 1L);
        un -= R;
    }
    t = kel_saturating_add(t, Ot);
    if (t > g.num) {
        // Adding the origin's beat may run past the bar. In 4/4, beat 6 gives k = 5 / 4 = 1 and
        // becomes beat 2 of the next bar.
        long k = (t - 1) / g.num;
        t -= k * g.num;
        b = kel_saturating_add(b, k);
    }
    if (bars) *bars = kel_saturating_add(b, Ob);
    if (beats) *beats = t;
    if (units) *units = un;
}

// Inverse of the relative conversion above, using the same origin.
KEL_API void itm_barbeatunitstoticks_relative(t_itm* x, long bars, long beats, double* ticks, double units) {
    double O = 0, Ou = 0;
    long Ob = 1, Ot = 1, num, den;
    if (x) itm_gettimesigorigin(x, &O, &Ob, &Ot, &Ou);
    sig_of(x, &num, &den);
    Sig g = sig(num, den);
    double v;
    if (bars < Ob) {
        // Bars before the origin's are reckoned from tick 0 with the current signature, without
        // the origin.
        itm_barbeatunitstoticks_timesig(g.num, den, bars, beats, &v, 1, units);
    } else {
        // Distance from the origin. With 2.1.0 at tick 1920, position 2.2.100 is 0.1.100 away, or
        // 580 ticks, and gives 2500 once the origin tick is added.
        long db = kel_saturating_sub(bars, Ob), dt = kel_saturating_sub(beats, Ot);
        double du = units - Ou;
        if (du < 0) {
            dt = kel_saturating_sub(dt, 1L);
            du += itm_getresolution();
        }
        if (dt < 0) {
            dt += g.num;
            // db is at least 0 at this point, as bars is not below Ob, so the decrement cannot
            // overflow.
            --db;
        }
        itm_barbeatunitstoticks_timesig(g.num, den, db, dt, &v, 0, du);
        // A beat that lies before the origin but in the origin's own bar comes out negative. It is
        // reckoned from tick 0 instead, like the earlier bars.
        if (v < 0) itm_barbeatunitstoticks_timesig(g.num, den, bars, beats, &v, 1, units);
        else v += O;
    }
    if (ticks) *ticks = v;
}

// A position counts from one and follows the signature origin; a length counts from zero and uses
// only the signature. Tick 1920 in 4/4 at resolution 480, with the origin at the start, is
// position 2.1.0 but length 1.0.0.
KEL_API void itm_tickstobarbeatunits(t_itm* x, long* bars, long* beats, double* units, long position, double ticks) {
    if (position) {
        itm_tickstobarbeatunits_relative(x, bars, beats, units, ticks);
        return;
    }
    long num, den;
    sig_of(x, &num, &den);
    itm_tickstobarbeatunits_timesig(num, den, bars, beats, units, 0, ticks);
}

KEL_API void itm_barbeatunitstoticks(t_itm* x, long bars, long beats, double* ticks, long position, double units) {
    if (position) {
        itm_barbeatunitstoticks_relative(x, bars, beats, ticks, units);
        return;
    }
    long num, den;
    sig_of(x, &num, &den);
    itm_barbeatunitstoticks_timesig(num, den, bars, beats, ticks, 0, units);
}

// ---- parsing ----

KEL_API long itm_parse_symlist(t_itm* x, t_symbol* s, long flags, double* value, t_symbol** kind, t_itm_bbu* bbu,
                               char* givenasbbu) {
    // On -1 the outputs are left as they were. On success value is in milliseconds when kind is
    // hh:mm:ss and in ticks otherwise, so the caller must look at kind before using it.
    if (!s) return -1;
    const char* text = s->s_name;
    double v;
    t_symbol* k;
    // The order of the tests matters: a clock time may hold a '.' before its milliseconds, so ':'
    // has to be looked for before '.'.
    if (std::strchr(text, 'n')) {
        // The table counts 480 to the quarter: at a resolution of 960, 8n becomes 240 * 960 / 480
        // = 480 ticks.
        v = itm_notevalue_ticks(s) * itm_getresolution() / 480.0;
        k = u().notes;
    } else if (std::strchr(text, ':')) {
        long f[4] = {0, 0, 0, 0};
        // Fields fill from the left and absent ones stay 0, so 1:30 is one hour and thirty
        // minutes, unlike the two-number list in clocktime. The last field is a count of
        // milliseconds, not a decimal fraction: 0:0:1.5 is 1005 ms.
        std::sscanf(text, "%ld:%ld:%ld.%ld", f, f + 1, f + 2, f + 3);
        v = double(f[0]) * 3600000 + double(f[1]) * 60000 + double(f[2]) * 1000 + double(f[3]);
        k = u().hms;
    } else if (std::strchr(text, '.')) {
        long f[3] = {0, 0, 0};
        // Also filled from the left, so 1.2 is one bar and two beats, not a decimal number.
        std::sscanf(text, "%ld.%ld.%ld", f, f + 1, f + 2);
        if (bbu) *bbu = {f[0], f[1], f[2]};
        if (givenasbbu) *givenasbbu = 1;
        itm_barbeatunitstoticks(x, f[0], f[1], &v, flags & ITM_FLAG_POSITION, double(f[2]));
        k = u().bbu;
    } else {
        return -1;
    }
    if (value) *value = v;
    if (kind) *kind = k;
    return 0;
}

KEL_API long itm_parse_symbol(t_itm* x, t_symbol* s, long flags, double* ticks, double* ms, t_symbol* unit,
                              t_symbol** unitout, t_itm_bbu* bbu, char* givenasbbu) {
    // Start from the caller's values, because some branches below work out only one of the two and
    // the other must come back unchanged.
    double V = 0, dt = ticks ? *ticks : 0, dm = ms ? *ms : 0;
    t_symbol* K = nullptr;
    if (itm_parse_symlist(x, s, flags, &V, &K, bbu, givenasbbu) != 0) return -1;
    double T = tempo_of(x);
    bool hms = K == u().hms;
    t_symbol* out;
    // The milliseconds flag wins over the ticks flag, and both win over the given unit. With it,
    // 4n at tempo 120 and resolution 480 gives 480 / 480 * 500 = 500 ms.
    if (flags & ITM_FLAG_MS) {
        dm = hms ? V : V / 480.0 * (60000.0 / T);
        out = hms ? u().hms : u().ms;
    } else if (flags & ITM_FLAG_TICKS) {
        dt = hms ? V * (T / 60000.0) * 480.0 : V;
        out = hms ? u().ticks : K;
    } else if (unit && itm_isunitfixed(unit)) {
        // A fixed unit reports its value in milliseconds even when the unit is samples or hz;
        // itm_format turns it into that unit later.
        dm = hms ? V : V / 480.0 * (60000.0 / T);
        out = unit;
    } else {
        // With nothing to choose the form, a clock time fills both milliseconds and ticks, while
        // musical text fills ticks alone.
        if (hms) {
            dm = V;
            dt = V * (T / 60000.0) * 480.0;
        } else {
            dt = V;
        }
        out = unit ? unit : K;
    }
    if (ticks) *ticks = dt;
    if (ms) *ms = dm;
    if (unitout) *unitout = out;
    return 0;
}

KEL_API long itm_parse_list(t_itm* x, long ac, t_atom* av, long flags, double* ticks, double* ms, t_symbol* unit,
                            t_symbol** unitout, t_itm_bbu* bbu, char* givenasbbu) {
    if (ac < 1 || !av) return -1;
    // Values after the fourth are neither used nor checked.
    long n = std::min(ac, 4L);
    long a[4] = {0, 0, 0, 0};
    for (long i = 0; i < n; ++i) {
        if (av[i].a_type == A_LONG) a[i] = long(av[i].a_w.w_long);
        else if (av[i].a_type == A_FLOAT) a[i] = kel_saturate<long>(av[i].a_w.w_float);
        else return -1;
    }
    bool fixed = unit && itm_isunitfixed(unit);
    // The numbers are read as a clock time here, whichever fixed unit was named: 1 30 gives 90000
    // ms.
    if ((flags & ITM_FLAG_MS) || fixed) {
        if (ms) *ms = clocktime(a, n);
        if (unitout) *unitout = fixed ? unit : u().hms;
        return 0;
    }
    long bars = 0, beats = 0, units = 0;
    // Short lists fill from the right: one number is units, two are beats and units. Dotted text
    // fills from the left instead. A fourth number matters only for clock times.
    if (n == 1) units = a[0];
    else if (n == 2) {
        beats = a[0];
        units = a[1];
    } else {
        bars = a[0];
        beats = a[1];
        units = a[2];
    }
    if (bbu) *bbu = {bars, beats, units};
    if (givenasbbu) *givenasbbu = 1;
    double t = 0;
    itm_barbeatunitstoticks(x, bars, beats, &t, flags & ITM_FLAG_POSITION, double(units));
    if (ticks) *ticks = t;
    if (unitout) *unitout = unit ? unit : u().bbu_long;
    return 0;
}

namespace {

// A number followed by a unit.
void parse_number_unit(t_itm* x, double v, t_symbol* U, long flags, double* ticks, double* ms, t_symbol** unit) {
    const Units& k = u();
    double T = tempo_of(x);
    // When both flags are set, milliseconds win. Each path writes one of ticks and ms, and the
    // other keeps the 0 that itm_parse started it with.
    bool msmode = flags & ITM_FLAG_MS;
    bool tkmode = !msmode && (flags & ITM_FLAG_TICKS);
    auto toticks = [T](double m) { return m * (T / 60000.0) * 480.0; };
    if (U == k.ms || U == k.hz || U == k.samples) {
        // All three units pass through milliseconds: 2 hz is a period of 500 ms, which at tempo
        // 120 in ticks mode becomes 480 ticks. A frequency of 0 gives 0 rather than a division by
        // zero.
        double m = U == k.ms ? v : U == k.hz ? (v != 0 ? 1000.0 / v : 0) : v / (sr_of(x) * 0.001);
        if (tkmode) {
            *ticks = toticks(m);
            *unit = k.ticks;
        } else {
            *ms = m;
            *unit = U;
        }
    } else if (U == k.ticks) {
        if (msmode) {
            *ms = v / 480.0 * (60000.0 / T);
            *unit = k.ms;
        } else {
            *ticks = v;
            *unit = k.ticks;
        }
    } else {   // hh:mm:ss and the bars.beats.units kinds take a number only in ticks mode
        bool hms = U == k.hms;
        if (tkmode) {
            *ticks = v;
            *unit = U;
        } else if (msmode) {
            *ms = 0;
            *unit = k.ms;
        } else if (hms) {
            *ms = 0;
            *unit = U;
        } else {
            *ticks = 0;
            *unit = U;
        }
    }
}

bool is_number(const t_atom* a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; }

} // namespace

// Sorts the atoms by shape and hands them on: a single symbol or number, a list ending in a unit,
// or a plain list. On failure ticks, ms and givenasbbu are set to 0 and the caller's unit is kept.
KEL_API long itm_parse(t_itm* x, long ac, t_atom* av, long flags, double* ticks, double* ms, t_symbol** unit,
                       t_itm_bbu* bbu, char* givenasbbu) {
    double t = 0, m = 0;
    char given = 0;
    t_symbol* un = unit ? *unit : nullptr;
    long r;
    if (ac < 1 || !av) {
        r = -1;
    } else if (ac == 1) {
        if (av[0].a_type == A_SYM) {
            r = itm_parse_symbol(x, av[0].a_w.w_sym, flags, &t, &m, nullptr, &un, bbu, &given);
        } else if (is_number(av)) {
            // A bare number is milliseconds unless the ticks flag is set.
            double v = atom_getfloat(av);
            if (flags & ITM_FLAG_TICKS) {
                t = v;
                un = u().ticks;
            } else {
                m = v;
                un = u().ms;
            }
            r = 0;
        } else {
            r = -1;
        }
    } else if (av[ac - 1].a_type == A_SYM && itm_validunit(av[ac - 1].a_w.w_sym)) {
        t_symbol* U = av[ac - 1].a_w.w_sym;
        if (av[0].a_type == A_SYM) {
            itm_parse_symbol(x, av[0].a_w.w_sym, flags, &t, &m, U, &un, bbu, &given);
            r = 0;
        } else if (ac == 2 && is_number(av)) {
            parse_number_unit(x, atom_getfloat(av), U, flags, &t, &m, &un);
            r = 0;
        } else {
            // The unit atom is left out of the count, so the list parser sees only the values
            // before it.
            r = itm_parse_list(x, ac - 1, av, flags, &t, &m, U, &un, bbu, &given);
        }
    } else {
        r = itm_parse_list(x, ac, av, flags, &t, &m, nullptr, &un, bbu, &given);
    }
    // Both values are clamped, since which of them carries the result depends on the branch taken.
    if (r == 0 && (flags & ITM_FLAG_POSITIVE)) {
        t = std::max(t, 0.0);
        m = std::max(m, 0.0);
    }
    if (ticks) *ticks = r == 0 ? t : 0;
    if (ms) *ms = r == 0 ? m : 0;
    if (givenasbbu) *givenasbbu = r == 0 ? given : 0;
    if (r == 0 && unit) *unit = un;
    return r;
}

// ---- formatting ----

KEL_API t_kel_err itm_format(t_itm* x, long flags, t_symbol* unit, long* ac, t_atom** av, double ms, double ticks) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    const Units& k = u();
    // Number of value atoms before the unit. The clock and bar forms need several, the others one.
    long values = unit == k.hms ? 4 : (unit == k.bbu || unit == k.bbu_long) ? 3 : 1;
    bool nounit = flags & ITM_FLAG_NOUNIT;
    char alloc = 0;
    t_kel_err err = atom_alloc_array(values + (nounit ? 0 : 1), ac, av, &alloc);
    if (err) return err;
    t_atom* a = *av;
    if (unit == k.hms) {
        double rest = ms;
        // Each step takes the whole part and passes on the rest: 3723004 ms gives 1, 2, 3 and 4. A
        // remaining fraction of a millisecond is dropped.
        const double scale[4] = {3600000, 60000, 1000, 1};
        for (int i = 0; i < 4; ++i) {
            double f = std::trunc(rest / scale[i]);
            atom_setlong(a + i, kel_saturate<t_atom_long>(f));
            rest -= f * scale[i];
        }
    } else if (unit == k.bbu || unit == k.bbu_long) {
        long b = 0, t = 0;
        double un = 0;
        // Bar forms, ticks and note values are made from ticks, the other units from ms, so the
        // caller has to supply the one that fits the unit.
        itm_tickstobarbeatunits(x, &b, &t, &un, flags & ITM_FLAG_POSITION, ticks);
        atom_setlong(a, b);
        atom_setlong(a + 1, t);
        atom_setlong(a + 2, kel_saturate<t_atom_long>(un));
    } else if (unit == k.ms) {
        atom_setfloat(a, ms);
    } else if (unit == k.ticks) {
        atom_setfloat(a, ticks);
    } else if (unit == k.hz) {
        // A period of 0 has no frequency; it reads as 0 rather than infinity.
        atom_setfloat(a, ms != 0 ? 1000.0 / ms : 0.0);
    } else if (unit == k.samples) {
        atom_setfloat(a, sr_of(x) * ms * 0.001);
    } else if (unit == k.notes) {
        // Only an exact tick count has a name; any other length is written as 0.
        t_symbol* name = itm_notevalue_name(kel_saturate<long>(ticks));
        if (name) atom_setsym(a, name);
        else atom_setfloat(a, 0);
    }
    if (!nounit) atom_setsym(a + values, unit);
    return KEL_ERR_NONE;
}
