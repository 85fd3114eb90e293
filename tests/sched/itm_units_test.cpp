// Time values: parsing, formatting and the bar conversions, as tables of cases.
#include "sched_fixture.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "sched/kel_itm.h"

using namespace schedtest;

namespace {

// text_toatoms allocates the array, so the atoms are copied into a vector and the array is freed
// at once; callers have nothing to release.
std::vector<t_atom> atoms(const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    text_toatoms(text, &ac, &av);
    std::vector<t_atom> v(av, av + ac);
    sysmem_freeptr(av);
    return v;
}

std::string text_of(long ac, t_atom* av) {
    std::string s;
    for (long i = 0; i < ac; ++i) {
        if (i) s += ' ';
        s += atom_string(av + i);
    }
    return s;
}

struct Parsed {
    long result;
    double ticks, ms;
    std::string unit;
    char bbu;
};

// The fields start at values itm_parse has to overwrite: -1 for ticks and ms, "(unset)" for the
// unit. The rows that fail expect 0 for both times but still "(unset)", so a refused text must
// clear the times and leave the unit alone.
Parsed parse(t_itm* x, const char* text, long flags) {
    auto v = atoms(text);
    Parsed p{0, -1, -1, "", 0};
    t_symbol* unit = gensym("(unset)");
    p.result = itm_parse(x, long(v.size()), v.data(), flags, &p.ticks, &p.ms, &unit, nullptr, &p.bbu);
    p.unit = unit->s_name;
    return p;
}

// Each test gets its own scheduler at time 0 and its own itm, so a tempo or signature set in one
// does not reach the next. The itm is released before the scheduler it was created on.
struct UnitsTest : ::testing::Test {
    t_scheduler* s = nullptr;
    t_itm* x = nullptr;
    void SetUp() override {
        itm_initclass();
        s = scheduler_new();
        scheduler_is_run_by_pluginterface(s);
        scheduler_settime(s, 0);
        x = itm_new(gensym("unitstest"), s, nullptr);
        itm_reference(x);
    }
    void TearDown() override {
        itm_dereference(x);
        scheduler_free(s);
    }
};

} // namespace

TEST_F(UnitsTest, ParsingTable) {
    const long P = ITM_FLAG_POSITION, TK = ITM_FLAG_TICKS, MS = ITM_FLAG_MS, POS = ITM_FLAG_POSITIVE;
    struct Case { const char* text; long flags; long result; double ticks, ms; const char* unit; char bbu; };
    // Without flags, a tempo-relative text such as 4n fills ticks and a fixed one such as 250 ms
    // fills ms; the form with colons fills both. At the starting tempo 480 ticks last 500 ms, so
    // 0:0:2.250 is 2000 + 250 = 2250 ms, or 2250 * 0.96 = 2160 ticks. 1.1.0 as a length is a bar
    // and a beat, 1920 + 480 = 2400 ticks; as a position it counts from one and gives 0.
    const Case cases[] = {
        {"4n", 0, 0, 480, 0, "notevalues", 0},
        {"4n", MS, 0, 0, 500, "ms", 0},
        {"8nt", TK, 0, 160, 0, "notevalues", 0},
        {"3n", 0, 0, 0, 0, "notevalues", 0},            // not in the table: 0 ticks, no error
        {"1.1.0", P, 0, 0, 0, "bbu", 1},
        {"1.1.0", 0, 0, 2400, 0, "bbu", 1},
        {"2.1.0", P, 0, 1920, 0, "bbu", 1},
        {"0:0:2.250", 0, 0, 2160, 2250, "hh:mm:ss", 0},
        {"1:30", MS, 0, 0, 5400000, "hh:mm:ss", 0},
        {"0:0:1.5", MS, 0, 0, 1005, "hh:mm:ss", 0},   // the part after the point counts ms
        {"0:0:1", TK, 0, 960, 0, "ticks", 0},
        {"1 2 0", 0, 0, 2880, 0, "bars.beats.units", 1},
        {"1 2 0", P, 0, 480, 0, "bars.beats.units", 1},
        {"250 ms", 0, 0, 0, 250, "ms", 0},
        {"250 ms", TK, 0, 240, 0, "ticks", 0},
        {"2 hz", 0, 0, 0, 500, "hz", 0},
        {"0 hz", 0, 0, 0, 0, "hz", 0},
        {"480 ticks", MS, 0, 0, 500, "ms", 0},
        {"44100 samples", 0, 0, 0, 1000, "samples", 0},
        {"44100 samples", TK, 0, 960, 0, "ticks", 0},
        {"960 notevalues", TK, 0, 960, 0, "notevalues", 0},
        {"960 notevalues", 0, 0, 0, 0, "notevalues", 0},
        {"5 hh:mm:ss", MS, 0, 0, 0, "ms", 0},
        {"4n ticks", MS, 0, 0, 500, "ms", 0},
        {"bogus ms", 0, 0, 0, 0, "(unset)", 0},        // taken whatever the symbol gives
        {"1 30 0 0 7 9", MS, 0, 0, 5400000, "hh:mm:ss", 0},   // first four only
        {"1 2 3 4", MS, 0, 0, 3723004, "hh:mm:ss", 0},
        {"2 30 ms", 0, 0, 0, 150000, "ms", 0},
        {"1 foo 2", 0, -1, 0, 0, "(unset)", 0},
        {"xyz", 0, -1, 0, 0, "(unset)", 0},   // none of "n", ":" and "."
        {"", 0, -1, 0, 0, "(unset)", 0},
        {"-100 ms", POS, 0, 0, 0, "ms", 0},
        {"-100 ms", 0, 0, 0, -100, "ms", 0},
        {"-240", TK | POS, 0, 0, 0, "ticks", 0},
        {"750", 0, 0, 0, 750, "ms", 0},
        {"750", TK, 0, 750, 0, "ticks", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.text) + " flags " + std::to_string(k.flags));
        Parsed p = parse(x, k.text, k.flags);
        EXPECT_EQ(p.result, k.result);
        EXPECT_DOUBLE_EQ(p.ticks, k.ticks);
        EXPECT_DOUBLE_EQ(p.ms, k.ms);
        EXPECT_EQ(p.unit, k.unit);
        EXPECT_EQ(p.bbu, k.bbu);
    }
}

TEST_F(UnitsTest, ConversionsFollowTempoAndSampleRate) {
    struct Case { double tempo; double ticks; double ms; double samples; };
    // 44100 Hz (no audio object answers "getsr").
    const Case cases[] = {{120, 480, 500, 22050}, {60, 480, 1000, 44100}, {240, 960, 500, 22050}};
    for (const Case& k : cases) {
        itm_settempo(x, k.tempo);
        EXPECT_DOUBLE_EQ(itm_tickstoms(x, k.ticks), k.ms);
        EXPECT_DOUBLE_EQ(itm_mstoticks(x, k.ms), k.ticks);
        EXPECT_DOUBLE_EQ(itm_mstosamps(x, k.ms), k.samples);
        EXPECT_DOUBLE_EQ(itm_sampstoms(x, k.samples), k.ms);
        EXPECT_NEAR(itm_tickstosamps(x, k.ticks), k.samples, 1e-6);
    }
    EXPECT_EQ(itm_tickstosamps(x, 0), 0);
}

TEST(BarsBeatsUnits, SignatureConversionTable) {
    struct Case { long num, den; double ticks; long onebased; long bars, beats; double units; };
    // A beat is 1920 / den ticks: in 6/8 that is 240, so tick 1200 is five beats in, beat 6.
    // Counting from one has no bar 0, so the bar before the origin is -1. Tick -100 lies 1820
    // ticks into that bar, and 1820 = 3 * 480 + 380 makes it beat 4 with 380 units.
    const Case cases[] = {
        {4, 4, 0, 1, 1, 1, 0},
        {4, 4, 480, 1, 1, 2, 0},
        {4, 4, 1920, 1, 2, 1, 0},
        {4, 4, 2000, 0, 1, 0, 80},
        {4, 4, -100, 1, -1, 4, 380},
        {4, 4, -480, 1, -1, 4, 0},
        {4, 4, -2000, 1, -2, 4, 400},
        {3, 4, 1440, 1, 2, 1, 0},
        {6, 8, 1200, 1, 1, 6, 0},
        {7, 8, 1700, 0, 1, 0, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.num) + "/" + std::to_string(k.den) + " at " + std::to_string(k.ticks));
        long b = 0, t = 0;
        double u = 0;
        itm_tickstobarbeatunits_timesig(k.num, k.den, &b, &t, &u, k.onebased, k.ticks);
        EXPECT_EQ(b, k.bars);
        EXPECT_EQ(t, k.beats);
        EXPECT_DOUBLE_EQ(u, k.units);
        double back = 0;
        // The result goes back with the same signature and the same onebased value; with the other
        // one, bar and beat would be read one off. Negative ticks must return to their start too.
        itm_barbeatunitstoticks_timesig(k.num, k.den, b, t, &back, k.onebased, u);
        EXPECT_DOUBLE_EQ(back, k.ticks);
    }
}

TEST(BarsBeatsUnits, ANumeratorOfZeroOrAHugeDenominatorIsSafe) {
    // A bar of no beats would divide by zero; a beat shorter than a tick would make a modulus of 0.
    struct Case { long num, den; };
    // Only bounds are checked, not which signature is used in place of the bad one: tick 1000 is
    // past the origin, so counting from one must give bar 1 or later. With 4/100000 a beat is 1920
    // / 100000 of a tick, which truncates to 0.
    const Case cases[] = {{0, 4}, {-3, 4}, {4, 0}, {4, 100000}, {0, 0}};
    for (const Case& k : cases) {
        long b = 0, t = 0;
        double u = 0;
        itm_tickstobarbeatunits_timesig(k.num, k.den, &b, &t, &u, 1, 1000);
        EXPECT_GE(b, 1);
        EXPECT_TRUE(std::isfinite(u));
        double back = 0;
        itm_barbeatunitstoticks_timesig(k.num, k.den, 3, 2, &back, 1, 0);
        EXPECT_TRUE(std::isfinite(back));
    }
}

// Ticks past what a bar count holds saturate the bars by the one float-to-integer rule;
// not-a-number counts as 0. Every step stays defined (the sanitizer build checks it).
TEST_F(UnitsTest, TicksBeyondTheRangeSaturateTheBars) {
    const struct {
        double ticks;
        long bars;
    } cases[] = {{INFINITY, LONG_MAX}, {1e300, LONG_MAX}, {-INFINITY, LONG_MIN}, {-1e300, LONG_MIN}, {NAN, 0}};
    for (const auto& k : cases) {
        // Both ways of counting expect the same bars: adding one to LONG_MAX would overflow, so
        // the step to counting from one must not move a saturated count, and not-a-number stays at
        // 0.
        for (long onebased : {0L, 1L}) {
            long b = 7, t = 7;
            double u = -1;
            itm_tickstobarbeatunits_timesig(4, 4, &b, &t, &u, onebased, k.ticks);
            EXPECT_EQ(b, k.bars) << k.ticks << " " << onebased;
            EXPECT_TRUE(std::isfinite(u)) << k.ticks;
        }
        long b = 0, t = 0;
        double u = 0;
        // Counted from the origin and read from atoms: defined for the same values.
        itm_tickstobarbeatunits(nullptr, &b, &t, &u, 1, k.ticks);
        t_atom a[3];
        atom_setfloat(a, k.ticks);
        // The middle value has the opposite sign, so bars and beats pull against each other. No
        // result is checked after the parse; the call only has to finish with defined behaviour.
        atom_setfloat(a + 1, -k.ticks);
        atom_setfloat(a + 2, k.ticks);
        double ticks = 0, ms = 0;
        itm_parse_list(nullptr, 3, a, 0, &ticks, &ms, gensym("bbu"), nullptr, nullptr, nullptr);
    }
}

// Bars and beats at the ends of the range count from one without overflowing.
TEST(BarsBeatsUnits, BeatsAtTheEndsOfTheRangeGiveTicksOfTheirSign) {
    // LONG_MIN beats outweigh 3 bars, and LONG_MIN bars outweigh 2 beats, so the larger value sets
    // the sign. Going from one-based to zero-based takes 1 away, which overflows a long at
    // LONG_MIN; a wrapped value would show up as the wrong sign.
    const struct {
        long bars, beats;
        bool negative;
    } cases[] = {{3, LONG_MIN, true}, {-3, LONG_MIN, true}, {3, LONG_MAX, false}, {LONG_MIN, 2, true},
                 {LONG_MAX, LONG_MAX, false}};
    for (const auto& k : cases) {
        for (long onebased : {0L, 1L}) {
            double v = 0;
            itm_barbeatunitstoticks_timesig(4, 4, k.bars, k.beats, &v, onebased, 0);
            EXPECT_TRUE(std::isfinite(v)) << k.bars << " " << k.beats;
            EXPECT_EQ(v < 0, k.negative) << k.bars << " " << k.beats << " " << onebased << " " << v;
        }
        // Counted from the origin, with units that borrow a beat.
        double v = 0;
        itm_barbeatunitstoticks(nullptr, k.bars, k.beats, &v, 1, -1.0);
        EXPECT_TRUE(std::isfinite(v)) << k.bars << " " << k.beats;
    }
}

TEST_F(UnitsTest, TimeSignatureOriginAndRelativeCounting) {
    // A 3/4 bar is 1440 ticks. Without the reset, counting still runs from tick 0, so 780 = 480 +
    // 300 is bar 1, beat 2, 300 units. With it, the new signature opens bar 2 at tick 300, and 780
    // - 300 = 480 is exactly beat 2.
    struct Case { char reset; long bar, beat; double units; };
    // 3/4 from tick 300 of a fresh transport; tick 780 is one beat later.
    const Case cases[] = {{0, 1, 2, 300}, {1, 2, 2, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.reset));
        // A new itm for each row keeps one case's bar origin out of the next. The attribute and
        // the seek come before the signature, so the change happens at tick 300 with the attribute
        // already set.
        t_itm* y = itm_new(gensym("origintest"), s, nullptr);
        itm_reference(y);
        object_attr_setchar(y, gensym("resetbarcount"), k.reset);
        itm_seek(y, 0, 300);
        itm_settimesignature(y, 3, 4);
        long b = 0, t = 0;
        double u = 0;
        itm_tickstobarbeatunits(y, &b, &t, &u, 1, 780);
        EXPECT_EQ(b, k.bar);
        EXPECT_EQ(t, k.beat);
        EXPECT_DOUBLE_EQ(u, k.units);
        // And back: the relative conversion lands on the same tick.
        double back = 0;
        itm_barbeatunitstoticks(y, b, t, &back, 1, u);
        EXPECT_DOUBLE_EQ(back, 780);
        itm_dereference(y);
    }
}

TEST_F(UnitsTest, RelativeCountingFromTheStartEqualsOneBased) {
    // 1919 and 1920 lie on either side of a bar line: 1 4 479 and 2 1 0. 5000.5 is two bars
    // (3840), two beats (960) and 200.5 units. The relative conversion keeps that half unit and
    // the other drops it, hence the trunc below.
    for (double ticks : {0.0, 480.0, 1919.0, 1920.0, 5000.5}) {
        long b1, t1, b2, t2;
        double u1, u2;
        itm_tickstobarbeatunits_relative(x, &b1, &t1, &u1, ticks);
        itm_tickstobarbeatunits_timesig(4, 4, &b2, &t2, &u2, 1, ticks);
        EXPECT_EQ(b1, b2);
        EXPECT_EQ(t1, t2);
        EXPECT_DOUBLE_EQ(std::trunc(u1), u2);
    }
    long b, t;
    double u;
    itm_tickstobarbeatunits_relative(x, &b, &t, &u, 480);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(t, 2);
}

TEST_F(UnitsTest, ATimeSignatureWithoutBeatsIsRefused) {
    long before = error_count();
    itm_settimesignature(x, 0, 4);
    EXPECT_EQ(error_count(), before + 1);
    long num = 0, den = 0;
    itm_gettimesignature(x, &num, &den);
    EXPECT_EQ(num, 4);
    EXPECT_EQ(den, 4);
    itm_settimesignature(x, 5, 0);   // a denominator of 0 is stored as 1
    itm_gettimesignature(x, &num, &den);
    EXPECT_EQ(num, 5);
    EXPECT_EQ(den, 1);
}

TEST_F(UnitsTest, FormattingTable) {
    struct Case { const char* unit; long flags; double ms, ticks; const char* text; };
    // Each row fills the time its unit reads. 3723004 ms is 3600000 + 120000 + 3000 + 4, hence 1 2
    // 3 4. 2400 ticks are 2 2 0 as a position but 1 1 0 as a length. 481 ticks match no note value
    // and a period of 0 ms has no frequency, so both print as 0. and still succeed.
    const Case cases[] = {
        {"hh:mm:ss", 0, 3723004, 0, "1 2 3 4 hh:mm:ss"},
        {"notevalues", 0, 0, 480, "4n notevalues"},
        {"notevalues", 0, 0, 481, "0. notevalues"},
        {"ms", 0, 250, 0, "250. ms"},
        {"ms", ITM_FLAG_NOUNIT, 250, 0, "250."},
        {"ticks", 0, 0, 960, "960. ticks"},
        {"hz", 0, 500, 0, "2. hz"},
        {"hz", 0, 0, 0, "0. hz"},
        {"samples", 0, 1000, 0, "44100. samples"},
        {"bbu", ITM_FLAG_POSITION, 0, 2400, "2 2 0 bbu"},
        {"bars.beats.units", 0, 0, 2400, "1 1 0 bars.beats.units"},
        {"bars.beats.units", ITM_FLAG_NOUNIT | ITM_FLAG_POSITION, 0, 0, "1 1 0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.unit);
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(itm_format(x, k.flags, gensym(k.unit), &ac, &av, k.ms, k.ticks), 0);
        EXPECT_EQ(text_of(ac, av), k.text);
        sysmem_freeptr(av);
    }
}

TEST(Units, ValidAndFixedUnits) {
    struct Case { const char* unit; long valid, fixed; };
    const Case cases[] = {{"ms", 1, 1}, {"hz", 1, 1}, {"hh:mm:ss", 1, 1}, {"samples", 1, 1}, {"ticks", 1, 0},
                          {"bars.beats.units", 1, 0}, {"bbu", 1, 0}, {"notevalues", 1, 0}, {"seconds", 0, 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(itm_validunit(gensym(k.unit)), k.valid) << k.unit;
        EXPECT_EQ(itm_isunitfixed(gensym(k.unit)), k.fixed) << k.unit;
    }
    // A 128th is 1920 / 128 = 15 ticks; dotted it is 22.5, and the result is the whole number 22.
    // The other way, only an exact match has a name: 2880 is 1920 * 1.5, and one tick more gives
    // null.
    EXPECT_EQ(itm_notevalue_ticks(gensym("128nd")), 22);
    EXPECT_EQ(itm_notevalue_name(2880), gensym("1nd"));
    EXPECT_EQ(itm_notevalue_name(2881), nullptr);
}
