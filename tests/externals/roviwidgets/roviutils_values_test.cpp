// The value side of the shared layer on the test controls: where the record sits, the
// conversions, snapping, step counts, the gain curves, the palette, output (plain and
// enumerated, right to left, guarded against a cord back into the control), activity
// and device state, and "preset".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/kel_binbuf.h"
#include "tests/externals/roviwidgets/rovi_fixture.h"

namespace {

using objtest::Lines;
using rovitest::RoviTest;

class Values : public RoviTest {};

TEST_F(Values, TheRecordFollowsTheBoxHeaderAndHoldsWhatTheParameterStored) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":10.0"), nullptr);
    EXPECT_EQ((void*)&control()->u, (void*)u());
    object_method(x, gensym("float"), 4.0);
    EXPECT_DOUBLE_EQ(u()->value, 4.0);
    EXPECT_DOUBLE_EQ(u()->distance, 0.4);
    EXPECT_EQ(u()->lastsetresult, 0);
    // Beyond the range the parameter clamps, and the record keeps what it gave back.
    object_method(x, gensym("float"), 25.0);
    EXPECT_DOUBLE_EQ(u()->value, 10.0);
    EXPECT_DOUBLE_EQ(u()->distance, 1.0);
    // The signal control finds its record after the larger header, through its own methods.
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":2.0", "", "rovitest~"), nullptr);
    auto* d = (t_rovitestdsp*)x;
    object_method(x, gensym("rawfloat"), 0.25);
    EXPECT_DOUBLE_EQ(d->u.distance, 0.25);
    EXPECT_DOUBLE_EQ(d->u.value, 0.5);
    EXPECT_EQ(out(), (Lines{"1: float 0.25f", "0: float 0.5f"}));
}

TEST_F(Values, ConversionsBetweenValuePositionAndRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double lo, hi, exponent, in;
        double normalized, real;   // linear2normalized(in), normalized2real(in)
    };
    for (const Row& r : {
             Row{0, 10, 1, 5, 0.5, 10},          // 5 as a position is clamped to 1
             Row{0, 10, 1, 0.5, 0.05, 5},
             Row{0, 10, 2, 0.5, 0.05, 2.5},      // the exponent bends the curve
             Row{-10, 10, 1, -20, 0, -10},       // below the range: the start
             Row{-10, 10, 1, 30, 1, 10},
             Row{0, 10, 1, nan, 0, 0},           // NaN is no position: the minimum
             Row{5, 5, 1, 5, 0, 5},              // an empty range answers 0, not 0/0
             Row{0, 10, 0, 0.5, 0.05, 5},        // an exponent of 0 counts as 1
             Row{0, 10, -2, 0.25, 0.025, 2.5},   // and so does a negative one
         }) {
        char valueof[160];
        std::snprintf(valueof, sizeof valueof, "\"parameter_mmin\":%.6f,\"parameter_mmax\":%.6f,\"parameter_exponent\":%.6f", r.lo,
                      r.hi, r.exponent);
        ASSERT_NE(make(valueof), nullptr) << valueof;
        std::string row = std::string(valueof) + " in " + std::to_string(r.in);
        EXPECT_NEAR(roviutils_linear2normalized(x, u(), r.in), r.normalized, 1e-12) << row;
        EXPECT_NEAR(roviutils_normalized2real(x, u(), r.in), r.real, 1e-12) << row;
        EXPECT_FALSE(std::isnan(roviutils_linear2normalized(x, u(), r.in))) << row;
    }
    // Off the range (no record, no parameter): everything is the start.
    EXPECT_EQ(roviutils_normalized2real(x, nullptr, 0.5), roviutils_getmin(x, nullptr));
    ASSERT_NE(make("\"parameter_mmin\":2.0,\"parameter_mmax\":4.0,\"parameter_exponent\":3.0"), nullptr);
    EXPECT_DOUBLE_EQ(roviutils_distance2linear(x, u(), 0.5), 3.0) << "no exponent here";
    EXPECT_DOUBLE_EQ(roviutils_distance2linear(x, u(), 7), 4.0);
}

TEST_F(Values, SnappingAndTheIntegerOutput) {
    struct Row {
        double v, snapped;
    };
    for (const Row& r : {Row{2.9999999, 3}, Row{2.6, 2.6}, Row{-1.00000005, -1}, Row{0.5, 0.5}, Row{7, 7}})
        EXPECT_DOUBLE_EQ(roviutils_snapvalue(r.v), r.snapped) << r.v;
    ASSERT_NE(make("\"parameter_type\":1,\"parameter_mmin\":0.0,\"parameter_mmax\":10.0"), nullptr);
    out();
    struct Sent {
        double value;
        const char* left;
    };
    for (const Sent& s : {Sent{2.9999999, "0: int 3"}, Sent{2.6, "0: int 2"}}) {
        u()->value = s.value;
        u()->distance = 0.5;
        roviutils_output(x, u(), 1);
        EXPECT_EQ(out(), (Lines{"1: float 0.5f", s.left})) << s.value;
    }
}

TEST_F(Values, KeyAndMouseStepCounts) {
    struct Row {
        const char* valueof;
        double key;
        long modifiers;
        double delta, mouse;
    };
    for (const Row& r : {
             Row{"\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_unitstyle\":1", 0, 0, 0, 0},
             Row{"\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_unitstyle\":0", 1, 0, 0, 0},
             Row{"\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_unitstyle\":6", 1, 0, 0, 0},
             Row{"\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_unitstyle\":7", 1, 0, 0, 0},
             Row{"\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_unitstyle\":8", 1, 0, 0, 0},
             // 101 steps: a 12-pixel drag moves 2 of the 100 steps at once, a slow one 1.
             Row{"\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_steps\":101", 100, 0, 12, 50},
             Row{"\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_steps\":101", 100, 0, 4, 100},
             Row{"\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_steps\":101", 100, 1, 12, 0},   // Command
             Row{"\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_steps\":11", 10, 0, 30, 10},   // 40 or fewer
             Row{"\"parameter_type\":1,\"parameter_mmin\":0.0,\"parameter_mmax\":127.0", 127, 0, 3, 0},   // too many
             Row{"\"parameter_type\":1,\"parameter_mmin\":0.0,\"parameter_mmax\":10.0", 10, 0, 3, 10},
         }) {
        ASSERT_NE(make(r.valueof), nullptr) << r.valueof;
        EXPECT_DOUBLE_EQ(roviutils_get_temp_step(x, u()), r.key) << r.valueof;
        EXPECT_DOUBLE_EQ(roviutils_get_temp_step_for_mousing(x, u(), r.modifiers, r.delta), r.mouse)
            << r.valueof << " delta " << r.delta;
    }
    ASSERT_NE(make("\"parameter_enum\":[\"a\",\"b\",\"c\"]", "", "rovitest.enum"), nullptr);
    EXPECT_DOUBLE_EQ(roviutils_get_temp_step(x, u()), 2);
    EXPECT_DOUBLE_EQ(roviutils_get_temp_step_for_mousing(x, u(), 0, 30), 2);
}

TEST_F(Values, GainCurves) {
    struct Row {
        double in, out;
    };
    for (const Row& r : {Row{0.5, -13.999995}, Row{0.255, -27.799994}, Row{1, 6}, Row{0, -70}, Row{-3, -70},
                         Row{0.98, 5.2}})
        EXPECT_DOUBLE_EQ(roviutils_gain_linear_to_db(r.in), r.out) << "position " << r.in;
    for (const Row& r : {Row{-80, 0}, Row{-70, 0}, Row{6, 1}, Row{60, 1}, Row{0, 1 - 0.15}, Row{-0.5, 1 - 0.175}, Row{-20, 1 - 0.64}})
        EXPECT_NEAR(roviutils_gain_db_to_linear(r.in), r.out, 1e-12) << r.in << " dB";
}

TEST_F(Values, ThePalette) {
    struct Row {
        long index;
        double r, g, b;
    };
    for (const Row& r : {Row{0, 0.666667, 0.698039, 0.717647}, Row{2, 0.925490, 0.400000, 0.058824}, Row{8, 1, 1, 1},
                         Row{22, 1, 1, 1}, Row{16, 0, 0, 0}, Row{17, 0.815686, 0.847059, 0.886275},
                         Row{21, 1, 0.403922, 0}}) {
        t_jrgba c{-1, -1, -1, -1};
        roviutils_getjrgba(r.index, &c);
        EXPECT_EQ((std::vector<double>{c.red, c.green, c.blue, c.alpha}), (std::vector<double>{r.r, r.g, r.b, 1})) << r.index;
    }
    // Beyond the palette only the alpha is written.
    for (long index : {23L, 100L, -1L}) {
        t_jrgba c{0.25, 0.5, 0.75, 0};
        roviutils_getjrgba(index, &c);
        EXPECT_EQ((std::vector<double>{c.red, c.green, c.blue, c.alpha}), (std::vector<double>{0.25, 0.5, 0.75, 1})) << index;
    }
}

TEST_F(Values, EnumeratedOutputSendsRightToLeftAndNothingOutsideTheList) {
    ASSERT_NE(make("\"parameter_enum\":[\"12\",\"0.5\",\"two\"]", "", "rovitest.enum"), nullptr);
    ASSERT_EQ(outlet_count(x), 3);
    out();
    struct Row {
        double index;
        Lines sent;
    };
    for (const Row& r : {Row{0, {"2: float 0f", "1: int 12", "0: int 0"}}, Row{1, {"2: float 0.5f", "1: float 0.5f", "0: int 1"}},
                         Row{2, {"2: float 1f", "1: two", "0: int 2"}}, Row{3, {}}, Row{-1, {}}}) {
        u()->value = r.index;
        u()->distance = r.index / 2;
        roviutils_enum_output(x, u(), 1);
        EXPECT_EQ(out(), r.sent) << "index " << r.index;
    }
}

TEST_F(Values, OutputGoesRightToLeftAndACordBackIntoTheControlIsDropped) {
    // The left outlet feeds the control's own inlet: without the guard this never ends.
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":10.0", "", "rovitest", "",
                   "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-1\",0]}}"),
              nullptr);
    out();
    object_method(x, gensym("float"), 5.0);
    EXPECT_EQ(out(), (Lines{"1: float 0.5f", "0: float 5f"}));
    EXPECT_EQ(u()->outputguard, 0);
    // With the guard already set nothing at all leaves.
    u()->outputguard = 1;
    roviutils_output(x, u(), 1);
    EXPECT_TRUE(out().empty());
    u()->outputguard = 0;
}

TEST_F(Values, ActivityAndDeviceStateDecideWhatIsSent) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":10.0"), nullptr);
    object_method(x, gensym("float"), 2.0);
    out();
    t_object* active = (t_object*)object_attr_get(x, gensym("active"));
    ASSERT_NE(active, nullptr);
    auto set_active = [&](long v) {
        object_attr_setlong(x, gensym("active"), v);
        roviutils_notify(x, u(), gensym("rt"), gensym("attr_modified"), x, active);
    };
    // Off and on again with no change of value: nothing.
    set_active(0);
    set_active(1);
    EXPECT_TRUE(out().empty());
    // Changed while off: sent once when back on.
    set_active(0);
    EXPECT_FALSE(roviutils_output_enabled(u()));
    object_method(x, gensym("set"), 7.0);
    roviutils_output(x, u(), 0);
    EXPECT_TRUE(out().empty()) << "an inactive control sends nothing unforced";
    set_active(1);
    EXPECT_EQ(out(), (Lines{"1: float 0.7f", "0: float 7f"}));
    set_active(1);
    EXPECT_TRUE(out().empty());

    // Device state bit 0: the device is off.
    u()->devicestate = 1;
    EXPECT_FALSE(roviutils_is_device_active(u()));
    roviutils_output(x, u(), 0);
    EXPECT_TRUE(out().empty());
    roviutils_output(x, u(), 1);
    EXPECT_EQ(out().size(), 2u) << "forced output still goes";
    // The device coming back on sends the value it has, unless it was remembered unchanged.
    roviutils_output_value_if_active(x, u(), 1, 1, 1, 0);
    EXPECT_EQ(out(), (Lines{"1: float 0.7f", "0: float 7f"}));
    roviutils_output_value_if_active(x, u(), 1, 1, 0, 1);   // off again: remembered
    EXPECT_TRUE(out().empty());
    roviutils_output_value_if_active(x, u(), 1, 1, 1, 0);
    EXPECT_TRUE(out().empty()) << "back on with the remembered value: nothing new";
    u()->devicestate = 0;
    // Automation bits 4 and 8 make the control inactive, not its output disabled.
    struct Row {
        long automation;
        bool active;
    };
    for (const Row& r : {Row{0, true}, Row{1, true}, Row{2, true}, Row{4, false}, Row{8, false}, Row{0x10, true}}) {
        u()->automationstate = r.automation;
        EXPECT_EQ(roviutils_is_active(u()) != 0, r.active) << r.automation;
        EXPECT_TRUE(roviutils_output_enabled(u())) << r.automation;
    }
    u()->automationstate = 0;
}

TEST_F(Values, PresetWritesTheValueIntoTheBufferBoundToPreset) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":1.0"), nullptr);
    object_method(x, gensym("float"), 0.5);
    t_binbuf* b = binbuf_new();
    t_symbol* preset = gensym("_preset");
    void* before = preset->s_thing;
    preset->s_thing = (t_object*)b;
    object_method(x, gensym("preset"));
    preset->s_thing = (t_object*)before;
    ASSERT_EQ(binbuf_countatoms(b), 5);
    EXPECT_EQ(b->b_atoms[0].a_type, A_OBJ);
    EXPECT_EQ(b->b_atoms[0].a_w.w_obj, x);
    EXPECT_EQ(atom_getsym(b->b_atoms + 1), gensym("rovitest"));
    EXPECT_EQ(atom_getsym(b->b_atoms + 2), gensym("float"));
    EXPECT_EQ(b->b_atoms[3].a_type, A_FLOAT);
    EXPECT_DOUBLE_EQ(atom_getfloat(b->b_atoms + 3), 0.5);
    // Nothing bound (or something else bound): nothing written, nothing broken.
    object_method(x, gensym("preset"));
    EXPECT_EQ(binbuf_countatoms(b), 5);
    freeobject((t_object*)b);
}

TEST_F(Values, AssistanceTexts) {
    ASSERT_NE(make("\"parameter_mmin\":-1.0,\"parameter_mmax\":3.5"), nullptr);
    struct Row {
        long io, index;
        const char* text;
    };
    for (const Row& r : {Row{1, 0, "(int/float) Parameter Value (-1.00-3.50)"}, Row{2, 0, "(int/float) Parameter Value (-1.00-3.50)"},
                         Row{2, 1, "Parameter Raw Value (0.-1.)"}, Row{2, 2, ""}}) {
        char text[512] = "";
        object_method(x, gensym("assist"), nullptr, (void*)r.io, (void*)r.index, text);
        EXPECT_STREQ(text, r.text) << r.io << " " << r.index;
    }
}

TEST_F(Values, NotificationsRefreshTheCaches) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":10.0"), nullptr);
    EXPECT_DOUBLE_EQ(roviutils_getmax(x, u()), 10);
    EXPECT_EQ(u()->mmaxknown, 1);
    t_atom a;
    atom_setfloat(&a, 20);
    ASSERT_EQ(object_parameter_setinfo(x, PARAM_INFO_MMAX, 1, &a), 0);
    EXPECT_DOUBLE_EQ(roviutils_getmax(x, u()), 20) << "the parameter's notice reached the control";
}

} // namespace
