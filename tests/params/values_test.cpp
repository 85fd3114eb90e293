// Value conversions and unit-style texts of parameter descriptions.
#include "param_env.h"

#include <cmath>
#include <limits>

using namespace kparam;

namespace {

// Checks how a parameter description turns numbers into texts and back, and how it clips, steps
// and curves values. Tests build a description with make, which stores it and its owner in x, then
// call the library directly or through text and value, which both read x.desc. So make has to come
// before either helper. The larger tables run many cases through one fixture, releasing and
// clearing the pair after each round.
struct Values : ::testing::Test {
    void SetUp() override { init(); }
    // A description of a plain owner with the given settings, applied in order.
    void make(std::initializer_list<std::pair<const char*, const char*>> settings) {
        // Both pointers are overwritten without freeing what they held, so a test that calls make
        // repeatedly has to release the previous pair first.
        x.owner = new_owner();
        x.desc = param_object_new(x.owner);
        ASSERT_NE(x.desc, nullptr);
        for (auto& [k, v] : settings) set(x.desc, k, v);
    }
    std::string text(double v) {
        // The filler exposes a call that returns 0 without writing: the opaque type does just
        // that, so the return code alone proves nothing.
        char buf[256] = "untouched";
        EXPECT_EQ(param_object_parameter_valuetostring(x.desc, buf, sizeof buf, v), 0);
        return buf;
    }
    double value(const char* typed) {
        // An unlikely starting number, so a parse that reports 0 but stores nothing fails the
        // comparison.
        double v = 12345;
        EXPECT_EQ(param_object_parameter_stringtovalue(x.desc, &v, typed), 0);
        return v;
    }
    Desc x;
};

struct TextCase {
    const char* type;
    const char* unitstyle;
    double v;
    const char* text;
};

TEST_F(Values, UnitStylesGiveTheirTexts) {
    // Times, frequencies and percentages keep about three significant digits: 5 gives 5.00 ms, 50
    // gives 50.0 ms, and 5000 moves up a unit to 5.00 s. Texts round, so -2.5 becomes -3 and -0.4
    // lands on C. Notes count octaves from -2: 127 is 10 * 12 + 7, hence G in octave 10 - 2 = 8.
    const TextCase cases[] = {
        {"0", "2", 5, "5.00 ms"},        {"0", "2", 50, "50.0 ms"},       {"0", "2", 500, "500 ms"},
        {"0", "2", 5000, "5.00 s"},      {"0", "2", 50000, "50.0 s"},     {"0", "3", 440, "440 Hz"},
        {"0", "3", 4400, "4.40 kHz"},    {"0", "3", 15000, "15.0 kHz"},   {"0", "3", 5, "5.00 Hz"},
        {"0", "4", -6, "-6.0 dB"},       {"0", "4", -12, "-12 dB"},       {"0", "4", -70, "-inf dB"},
        {"0", "4", -90, "-inf dB"},      {"0", "4", 3, "3.0 dB"},         {"1", "5", 50, "50 %"},
        {"0", "5", 5, "5.00 %"},         {"0", "5", 50, "50.0 %"},        {"0", "5", 100, "100 %"},
        {"0", "6", -0.4, "C"},           {"0", "6", -25, "25L"},          {"0", "6", 25, "25R"},
        {"0", "7", -3, "-3 st"},         {"0", "7", 0, "0 st"},           {"0", "7", 7, "+7 st"},
        {"1", "8", 60, "C3"},            {"1", "8", 0, "C-2"},            {"1", "8", 13, "C#-1"},
        {"1", "8", 127, "G8"},           {"1", "10", 12.6, "13"},         {"0", "10", 1.0 / 3, "0.33"},
        {"0", "0", -2.5, "-3"},          {"0", "1", 2.5, "2.50"},         {"0", "9", 2, "2.00"},
    };
    for (const TextCase& c : cases) {
        make({{"parameter_type", c.type}, {"parameter_range", "-100000 100000"}, {"parameter_unitstyle", c.unitstyle}});
        // Set after the type is in place; the narrower range still holds every integer case, the
        // highest being 127, so clipping changes none of them.
        if (std::string(c.type) == "1") set(x.desc, "parameter_range", "-100 127");
        EXPECT_EQ(text(c.v), c.text) << "type " << c.type << " style " << c.unitstyle << " value " << c.v;
        // The description goes before its owner, and clearing both pointers keeps the fixture from
        // holding freed objects.
        object_free(x.desc);
        object_free(x.owner);
        x.desc = x.owner = nullptr;
    }
}

struct ValueCase {
    const char* type;
    const char* unitstyle;
    const char* typed;
    double v;
};

TEST_F(Values, TypedTextsGiveValues) {
    // Unit names match in either case and scale the number: 1.5 s is 1.5 * 1000 = 1500. A missing
    // or unknown unit leaves it as typed, and L negates it. Whole-number results are cut toward
    // zero, 7.9 to 7 and -7.9 to -7, unlike the rounding on the text side.
    const ValueCase cases[] = {
        {"0", "2", "1.5 s", 1500},  {"0", "2", "250 ms", 250},  {"0", "2", "250", 250},
        {"0", "3", "2 kHz", 2000},  {"0", "3", "440 hz", 440},  {"0", "6", "25L", -25},
        {"0", "6", "30 R", 30},     {"0", "6", "-7", -7},       {"0", "0", "7.9", 7},
        {"0", "0", "-7.9", -7},     {"1", "10", "7.9", 7},      {"0", "10", "7.25", 7.25},
        {"0", "9", "3.5 zz", 3.5},  {"1", "8", "C3", 60},       {"1", "8", "a#1", 46},
        {"0", "7", "+5 st", 5},     {"0", "5", "12.5 %", 12.5},
    };
    for (const ValueCase& c : cases) {
        make({{"parameter_type", c.type}, {"parameter_unitstyle", c.unitstyle}});
        EXPECT_DOUBLE_EQ(value(c.typed), c.v) << c.typed;
        object_free(x.desc);
        object_free(x.owner);
        x.desc = x.owner = nullptr;
    }
}

TEST_F(Values, MinusInfinityDecibelsAndTheCallersTextStays) {
    make({{"parameter_unitstyle", "4"}});
    // A writable array rather than a literal, so that a parser upper-casing its input would show
    // up in the comparison below.
    char typed[] = "-inf dB";
    double v = 0;
    ASSERT_EQ(param_object_parameter_stringtovalue(x.desc, &v, typed), 0);
    EXPECT_TRUE(std::isinf(v) && v < 0);
    EXPECT_STREQ(typed, "-inf dB");
    // The exported parse works in place, as its callers expect.
    char unit[4] = "";
    double w = 0;
    // Needs writable storage because the whole text is upper-cased where it stands; the unit
    // buffer has exactly room for KHZ and its terminator.
    char in_place[] = "2 khz";
    param_object_get_value_and_unit(in_place, &w, unit);
    EXPECT_STREQ(in_place, "2 KHZ");
    EXPECT_STREQ(unit, "KHZ");
    EXPECT_EQ(w, 2);
}

TEST_F(Values, NoteNamesBothWays) {
    // Numbers outside 0 to 127 still yield a text: a minus sign below the range and a plus sign
    // above it.
    const struct { long n; const char* name; } names[] = {
        {60, "C3"}, {0, "C-2"}, {13, "C#-1"}, {127, "G8"}, {24, "C0"}, {23, "B-1"}, {-1, "-"}, {128, "+"},
    };
    for (auto& c : names) {
        char buf[16] = "";
        param_object_parameter_cnote2str(c.n, buf, sizeof buf, 0);
        EXPECT_STREQ(buf, c.name) << c.n;
    }
    char shifted[16] = "";
    // With the last argument 1 the octave is named one higher: 48 would otherwise be C2, since 48
    // / 12 - 2 = 2.
    param_object_parameter_cnote2str(48, shifted, sizeof shifted, 1);
    EXPECT_STREQ(shifted, "C3");
    // A missing octave counts as 0, so C is 24, and a bare number is taken as the note itself.
    // Text that names no note, such as H2, gives -1.
    const struct { const char* text; long n; } parsed[] = {
        {"C3", 60}, {"a#1", 46}, {"C-2", 0}, {"C", 24}, {"60", 60}, {"C#-1", 13}, {"H2", -1}, {"", -1},
    };
    for (auto& c : parsed) EXPECT_EQ(param_object_parameter_note2num(c.text), c.n) << c.text;
    char small[3] = "";
    param_object_parameter_num2note(61, small, sizeof small);
    EXPECT_STREQ(small, "C#");   // bounded: the octave does not fit
}

TEST_F(Values, ClipAndStep) {
    make({{"parameter_range", "0 10"}, {"parameter_steps", "3"}});
    // Three steps over 0 to 10 lie 10 / (3 - 1) = 5 apart, giving 0, 5 and 10. The nearest wins:
    // 2.4 / 5 = 0.48 goes to 0, 2.6 / 5 = 0.52 to 5.
    const double steps[][2] = {{2.4, 0}, {2.6, 5}, {12, 10}, {-3, 0}, {7.6, 10}};
    for (auto& c : steps) EXPECT_DOUBLE_EQ(param_object_clip_and_step(x.desc, c[0]), c[1]) << c[0];
    // NaN fails every ordered comparison, so an ordinary clip could let it through.
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(x.desc, std::numeric_limits<double>::quiet_NaN()), 0);
    set(x.desc, "parameter_steps", "1");
    // A single step means no stepping; the spacing formula would divide by 1 - 1.
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(x.desc, 2.4), 2.4);
    set(x.desc, "parameter_type", "2");
    set(x.desc, "parameter_enum", "a b c d");
    // The item count sets the limits here, not the range of 0 to 10: four items allow indexes 0 to
    // 3.
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(x.desc, 7), 3);
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(x.desc, -2), 0);
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(nullptr, 42), 42);
    set(x.desc, "parameter_type", "3");
    // This type is not clipped at all, although the range is still 0 to 10.
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(x.desc, 1e9), 1e9);
}

TEST_F(Values, ExponentCurves) {
    make({{"parameter_range", "0 100"}, {"parameter_exponent", "2."}});
    // The curve works on the fraction of the range: 50 / 100 = 0.5, squared is 0.25, times 100 is
    // 25. The inverse takes the root.
    EXPECT_DOUBLE_EQ(param_object_linear2real(x.desc, 50), 25);
    EXPECT_DOUBLE_EQ(param_object_real2linear(x.desc, 25), 50);
    EXPECT_DOUBLE_EQ(param_object_distance2real(x.desc, 0.5), 25);
    EXPECT_DOUBLE_EQ(param_object_real2distance(x.desc, 25), 0.5);
    EXPECT_DOUBLE_EQ(param_object_linear2real(x.desc, 150), 100);
    // Clipping has to precede the power: squaring -1 would give 1, the top of the range.
    EXPECT_DOUBLE_EQ(param_object_distance2real(x.desc, -1), 0);
    // The value text reads the real value of a linear one.
    EXPECT_EQ(text(50), "25.00");
    // A range without width has one value and no division by zero.
    set(x.desc, "parameter_range", "4 4");
    EXPECT_DOUBLE_EQ(param_object_linear2real(x.desc, 9), 4);
    EXPECT_DOUBLE_EQ(param_object_real2distance(x.desc, 9), 0);
    set(x.desc, "parameter_steps", "5");
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(x.desc, 9), 4);
}

TEST_F(Values, IntegerDistancesAreRounded) {
    make({{"parameter_type", "1"}, {"parameter_range", "0 10"}});
    // 3.4 goes to 3 and 3.6 to 4; cutting off the fraction would give 3 for both.
    EXPECT_DOUBLE_EQ(param_object_distance2real(x.desc, 0.34), 3);
    EXPECT_DOUBLE_EQ(param_object_distance2real(x.desc, 0.36), 4);
}

TEST_F(Values, EnumItemsAndCustomUnits) {
    make({{"parameter_type", "2"}, {"parameter_enum", "low Mid high"}});
    EXPECT_EQ(text(1), "Mid");
    EXPECT_EQ(text(1.4), "Mid");
    EXPECT_EQ(text(5), "high");   // clipped to the last item
    EXPECT_DOUBLE_EQ(value("Mid"), 1);   // compared as typed, not upper-cased
    // An unmatched name gives -1, which is no valid item index.
    EXPECT_DOUBLE_EQ(value("MID"), -1);
    EXPECT_DOUBLE_EQ(value("none"), -1);
    EXPECT_DOUBLE_EQ(param_object_parameter_do_mmax_get(x.desc), 2);
    Desc y;
    y.owner = new_owner();
    y.desc = param_object_new(y.owner);
    set(y.desc, "parameter_range", "0 1000");
    set(y.desc, "parameter_unitstyle", "9");
    set(y.desc, "parameter_units", "Hz");
    char buf[256];
    param_object_parameter_valuetostring(y.desc, buf, sizeof buf, 440);
    EXPECT_STREQ(buf, "440.00 Hz");
    char tiny[8];
    param_object_parameter_valuetostring(y.desc, tiny, sizeof tiny, 440);
    EXPECT_STREQ(tiny, "440.00 ");   // never beyond the buffer
    // The units are not a format: conversions in them are text like any other.
    set(y.desc, "parameter_units", "%s%n%d");
    param_object_parameter_valuetostring(y.desc, buf, sizeof buf, 1);
    EXPECT_STREQ(buf, "1.00 %s%n%d");
}

TEST_F(Values, NativeStyleOfOpaqueTypesIsAnError) {
    make({{"parameter_type", "3"}});
    Capture cap;
    char buf[32] = "kept";
    // Failure shows only in the posted message: the call still returns 0 and leaves the buffer
    // alone.
    EXPECT_EQ(param_object_parameter_valuetostring(x.desc, buf, sizeof buf, 1), 0);
    EXPECT_STREQ(buf, "kept");
    double v = 9;
    EXPECT_EQ(param_object_parameter_stringtovalue(x.desc, &v, "3"), 0);
    EXPECT_EQ(v, 9);
    EXPECT_TRUE(cap.has("error in native unit style resolution"));
}

TEST_F(Values, CallersTextsThroughTheOwner) {
    make({{"parameter_range", "0 10"}});
    char* mine = nullptr;
    // Given a null pointer to fill, the call supplies the memory and returns the same address; the
    // caller then frees it.
    char* text1 = param_object_parameter_string_get(x.desc, &mine, 2);
    EXPECT_EQ(text1, mine);
    EXPECT_STREQ(mine, "2.00");
    sysmem_freeptr(mine);
    EXPECT_STREQ(param_object_parameter_string_get(x.desc, nullptr, 3), "3.00");
    EXPECT_DOUBLE_EQ(param_object_parameter_value_get(x.desc, "4.5"), 4.5);
    // Without a description the result is an empty text rather than a null pointer, and the number
    // is 0.
    EXPECT_STREQ(param_object_parameter_string_get(nullptr, nullptr, 3), "");
    EXPECT_DOUBLE_EQ(param_object_parameter_value_get(nullptr, "4.5"), 0);
}

} // namespace
