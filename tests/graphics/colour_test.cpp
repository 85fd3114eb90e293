// Colours: 8-bit conversion, records, toolkit colour operations, atoms and colour attributes.
#include "graphics_fixture.h"

#include <cmath>

#include "kernel/kel_attr.h"

using namespace gfxtest;

// True when v is a whole number of 1/255 steps, give or take floating-point error: 128 / 255
// passes, while 0.5 is 127.5 steps and fails.
static bool multipleOf255(double v) { return std::abs(v * 255 - std::round(v * 255)) < 1e-9; }

TEST(JRgba, EightBitConversionTable) {
    // Values are limited to 0..1, then rounded with halves going up: 0.5 * 255 = 127.5 gives 128
    // and 0.25 * 255 = 63.75 gives 64. The 2.5 / 255 row rules out rounding halves to even, which
    // would give 2.
    const struct { double in; int out; } cases[] = {
        {0.5, 128}, {1.2, 255}, {-0.3, 0}, {0, 0}, {1, 255}, {1.5 / 255, 2}, {2.5 / 255, 3}, {0.25, 64}, {NAN, 0},
    };
    for (auto& k : cases) {
        juce::Colour c = juce_color_from_doubles(k.in, k.in, k.in, k.in);
        EXPECT_EQ(c.getRed(), k.out) << k.in;
        EXPECT_EQ(c.getAlpha(), k.out) << k.in;
    }
    // 0.6 is exactly 153 steps and survives the trip through eight bits; -0.1 is limited to 0 on
    // the way and cannot come back.
    t_jrgba c{0.2, 0.6, -0.1, 1};
    juce::Colour j = juce_color_from_jrgba(&c);
    EXPECT_EQ(j.getBlue(), 0);
    EXPECT_EQ(j.getGreen(), 153);
    t_jrgba back = jrgba_from_juce_color(j);
    EXPECT_DOUBLE_EQ(back.green, 153 / 255.0);
    EXPECT_EQ(back.blue, 0);
}

TEST(JRgba, RecordsCompareClipAndAtoms) {
    t_jrgba a, b;
    jrgba_set(&a, 0.1, 0.2, 0.3, 0.4);
    jrgba_copy(&b, &a);
    // The answer is 1 for equal and 0 for different or null, the reverse of strcmp.
    EXPECT_EQ(jrgba_compare(&a, &b), 1);
    b.alpha = 0.5;
    EXPECT_EQ(jrgba_compare(&a, &b), 0);
    EXPECT_EQ(jrgba_compare(&a, nullptr), 0);
    // A null on either side makes the copy do nothing, so b keeps the alpha of 0.5 set above.
    jrgba_copy(nullptr, &a);
    jrgba_copy(&b, nullptr);
    EXPECT_EQ(b.alpha, 0.5);

    t_jrgba wild{-1, 2, 0.5, 7};
    jgraphics_clip_rgba(&wild);
    EXPECT_EQ(wild.red, 0);
    EXPECT_EQ(wild.green, 1);
    EXPECT_EQ(wild.blue, 0.5);
    EXPECT_EQ(wild.alpha, 1);

    t_atom av[4];
    // Four atoms are written and no count is passed, so the array must have room for four.
    jrgba_to_atoms(&a, av);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(av[i].a_type, A_FLOAT);
    t_jrgba r{};
    EXPECT_EQ(atoms_to_jrgba(4, av, &r), 0);
    EXPECT_EQ(jrgba_compare(&a, &r), 1);
    t_atom three[3];
    atom_setlong(&three[0], 1);
    atom_setfloat(&three[1], 0);
    atom_setlong(&three[2], 0);
    // Longs and floats may be mixed. r still holds alpha 0.4 from the call before, so reading 1
    // afterwards shows that a missing alpha is set to opaque and not left alone.
    EXPECT_EQ(atoms_to_jrgba(3, three, &r), 0);
    EXPECT_EQ(r.red, 1);
    EXPECT_EQ(r.alpha, 1);   // opaque red
    // Nines cannot come from the atoms, so finding one afterwards shows that the refused call
    // wrote nothing.
    r = t_jrgba{9, 9, 9, 9};
    EXPECT_EQ(atoms_to_jrgba(2, three, &r), -1);
    EXPECT_EQ(r.red, 9);
}

TEST(JRgba, ToolkitOperationsGiveEightBitResults) {
    const t_jrgba c{0.5, 0.25, 0.75, 1}, d{0, 0, 1, 0.5};
    // The inputs are not whole steps themselves (0.5 is 127.5 of them), so a result that skipped
    // the eight-bit colour would be caught below.
    const t_jrgba results[] = {
        jgraphics_jrgba_brighter(&c, 0.3), jgraphics_jrgba_darker(&c, 0.3), jgraphics_jrgba_contrasting(&c, 0.5),
        jgraphics_jrgba_contrastwith(&c, &d), jgraphics_jrgba_overlay(&c, &d), jgraphics_jrgba_interpolate(&c, &d, 0.3),
        jgraphics_jrgba_fromhsb(0.3, 0.5, 0.5, 1),
    };
    for (auto& r : results)
        for (double v : {r.red, r.green, r.blue, r.alpha}) EXPECT_TRUE(multipleOf255(v)) << v;
    EXPECT_GT(jgraphics_jrgba_brighter(&c, 0.3).red, 0.5);
    EXPECT_LT(jgraphics_jrgba_darker(&c, 0.3).red, 0.5);
    // The ends are compared as eight-bit colours because c.red goes in as 0.5 and comes back as
    // 128 / 255, which differ as doubles.
    t_jrgba i0 = jgraphics_jrgba_interpolate(&c, &d, 0), i1 = jgraphics_jrgba_interpolate(&c, &d, 1);
    EXPECT_EQ(juce_color_from_jrgba(&i0), juce_color_from_jrgba(&c));
    EXPECT_EQ(juce_color_from_jrgba(&i1), juce_color_from_jrgba(&d));
    t_jrgba over = jgraphics_jrgba_overlay(&c, &d);   // half-transparent blue over c
    // Red is 0.5 * (1 - 0.5) + 0 * 0.5 = 0.25 and blue is 0.75 * 0.5 + 1 * 0.5 = 0.875. The
    // tolerance of two steps leaves room for rounding on the way in and out.
    EXPECT_NEAR(over.red, 0.25, 2.0 / 255);
    EXPECT_NEAR(over.blue, 0.875, 2.0 / 255);

    // The amount is relative and the record is changed in place: 0 keeps the colour instead of
    // making it black, a positive amount brightens and a negative one darkens.
    t_jrgba same = c;
    jgraphics_jrgba_set_brightness(&same, 0);   // darker(0): only the 8-bit rounding
    EXPECT_EQ(juce_color_from_jrgba(&same), juce_color_from_jrgba(&c));
    EXPECT_TRUE(multipleOf255(same.red));
    t_jrgba up = c, down = c;
    jgraphics_jrgba_set_brightness(&up, 0.5);
    jgraphics_jrgba_set_brightness(&down, -0.5);
    EXPECT_GT(up.red, c.red);
    EXPECT_LT(down.red, c.red);

    double h, s, b;
    const t_jrgba red{1, 0, 0, 1};
    jgraphics_jrgba_gethsb(&red, &h, &s, &b);
    EXPECT_NEAR(h, 0, 1e-6);
    EXPECT_NEAR(s, 1, 1e-6);
    EXPECT_NEAR(b, 1, 1e-6);
    EXPECT_STREQ(jgraphics_jrgba_tohexstring(&red, 0), "FF0000");
    // With the flag set, alpha comes first: 0.5 rounds to 128, hex 80, followed by the six digits
    // of the colour.
    EXPECT_STREQ(jgraphics_jrgba_tohexstring(&d, 1), "800000FF");
}

namespace {
// Through a plain function pointer type: the method table stores every kind of function.
template <class F> method asMethod(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f)); }
// Six attributes share these three arrays: bgcolor, oldrgb and loop are laid over bg, legacy and
// oldstyled over fg, and styled has its own. That overlap lets a test see whether a value was
// stored in place or handed on.
struct Painted {
    t_object ob;
    double bg[4];
    double fg[4];
    double styled[4];
};
// The class is built and registered once, on first use, and each later call gets the same one, so
// the tests share its attributes but not their objects.
t_class* paintedClass() {
    static t_class* c = [] {
        t_class* k = class_new("gfxtest_painted", nullptr, nullptr, sizeof(Painted), nullptr, 0);
        class_addattr(k, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, asMethod(jgraphics_attr_setrgba), 0,
                                               offsetof(Painted, bg)));
        class_addattr(k, attr_offset_array_new("legacy", gensym("float64"), 4, 0, nullptr, asMethod(jgraphics_attr_setrgb_alias), 0,
                                               offsetof(Painted, fg)));
        class_addattr(k, attr_offset_array_new("styled", gensym("float64"), 4, 0, nullptr, asMethod(jgraphics_attr_setrgba), 0,
                                               offsetof(Painted, styled)));
        class_addattr(k, attr_offset_array_new("oldstyled", gensym("float64"), 4, 0, nullptr, asMethod(jgraphics_attr_setrgba), 0,
                                               offsetof(Painted, fg)));
        class_addattr(k, attr_offset_array_new("oldrgb", gensym("float64"), 4, 0, nullptr, asMethod(jgraphics_attr_setrgb_alias), 0,
                                               offsetof(Painted, bg)));
        class_addattr(k, attr_offset_array_new("loop", gensym("float64"), 4, 0, nullptr, asMethod(jgraphics_attr_setrgba), 0,
                                               offsetof(Painted, bg)));
        // "oldstyled" hands its values to "styled", which follows the style.
        class_attr_addattr_parse(k, "styled", "style", gensym("long"), 0, "1");
        class_attr_addattr_parse(k, "oldstyled", "alias", gensym("symbol"), 0, "styled");
        class_attr_addattr_parse(k, "oldrgb", "stylealias", gensym("symbol"), 0, "styled");
        // An alias naming itself is not followed.
        class_attr_addattr_parse(k, "loop", "alias", gensym("symbol"), 0, "loop");
        // Marked as following the style, just like "styled", so that what is tried is the alias
        // naming itself and not a target without the mark.
        class_attr_addattr_parse(k, "loop", "style", gensym("long"), 0, "1");
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
// Every value goes in as a float atom, the 0..255 ones included. The atoms live only until this
// returns, and an empty list is passed as a count of 0 with a null pointer.
void setAtoms(void* x, const char* name, std::initializer_list<double> values) {
    std::vector<t_atom> av(values.size());
    size_t i = 0;
    for (double v : values) atom_setfloat(&av[i++], v);
    object_attr_setvalueof(x, gensym(name), (long)av.size(), av.empty() ? nullptr : av.data());
}
} // namespace

TEST(JRgbaAttr, SetRgbaStoresFourDoubles) {
    auto* x = static_cast<Painted*>(object_alloc(paintedClass()));
    ASSERT_NE(x, nullptr);
    // Missing colours become 0 and a missing alpha becomes 1, even with no values at all; a fifth
    // value is ignored.
    const struct { std::initializer_list<double> in; double out[4]; } cases[] = {
        {{}, {0, 0, 0, 1}},
        {{0.7}, {0.7, 0, 0, 1}},
        {{0.2, 0.4}, {0.2, 0.4, 0, 1}},
        {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3, 1}},
        {{0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}},
        {{0.1, 0.2, 0.3, 0.4, 0.9}, {0.1, 0.2, 0.3, 0.4}},
        {{2, -1, 0.5, 1}, {2, -1, 0.5, 1}},   // not clamped
    };
    for (auto& k : cases) {
        setAtoms(x, "bgcolor", k.in);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(x->bg[i], k.out[i]) << k.in.size() << " [" << i << "]";
    }
    t_jrgba c{};
    EXPECT_EQ(object_attr_getjrgba(x, gensym("bgcolor"), &c), 0);
    // Relies on the last row of the table having left 2, -1, 0.5, 1 in bg; the getter does not
    // clamp either.
    EXPECT_EQ(c.red, 2);
    const t_jrgba teal{0, 0.5, 0.5, 0.25};
    EXPECT_EQ(object_attr_setjrgba(x, gensym("bgcolor"), &teal), 0);
    EXPECT_EQ(x->bg[1], 0.5);
    EXPECT_EQ(x->bg[3], 0.25);
    // A missing attribute reports its error and leaves the record as it was.
    c = t_jrgba{9, 9, 9, 9};
    EXPECT_NE(object_attr_getjrgba(x, gensym("nosuch"), &c), 0);
    EXPECT_EQ(c.red, 9);
    object_free(x);
}

TEST(JRgbaAttr, LegacyIntegersAndAliases) {
    auto* x = static_cast<Painted*>(object_alloc(paintedClass()));
    setAtoms(x, "legacy", {255, 128});
    EXPECT_EQ(x->fg[0], 1);
    EXPECT_DOUBLE_EQ(x->fg[1], 128 / 255.0);
    EXPECT_EQ(x->fg[2], 0);
    EXPECT_EQ(x->fg[3], 1);
    // Unlike jgraphics_attr_setrgba, this setter limits its values: 300 gives 1, -5 gives 0 and 51
    // / 255 is 0.2.
    setAtoms(x, "legacy", {300, -5, 51});
    EXPECT_EQ(x->fg[0], 1);
    EXPECT_EQ(x->fg[1], 0);
    EXPECT_DOUBLE_EQ(x->fg[2], 0.2);

    // Through "alias" to an attribute that follows the style.
    x->fg[0] = -1;
    // Three values go in and four arrive, the alpha of 1 being filled in on the way. The -1 put in
    // fg beforehand shows whether the alias's own array was touched.
    setAtoms(x, "oldstyled", {0.3, 0.6, 0.9});
    EXPECT_DOUBLE_EQ(x->styled[1], 0.6);
    EXPECT_EQ(x->styled[3], 1);
    EXPECT_EQ(x->fg[0], -1);   // its own storage is not written
    // Through "stylealias" from legacy integers.
    x->bg[0] = -1;
    // The values must be divided by 255 once and only once: handed on undivided, green would
    // arrive as 255, and divided twice as 1 / 255.
    setAtoms(x, "oldrgb", {0, 255, 0});
    EXPECT_EQ(x->styled[0], 0);
    EXPECT_EQ(x->styled[1], 1);
    EXPECT_EQ(x->bg[0], -1);
    // A self-alias falls back to storing in place.
    setAtoms(x, "loop", {0.5});
    // Replaces the -1 still in bg from the step before, so the value did land in the attribute's
    // own array.
    EXPECT_EQ(x->bg[0], 0.5);
    // A null object is accepted quietly: the answer is 0, not an error.
    EXPECT_EQ(jgraphics_attr_setrgba(nullptr, nullptr, 0, nullptr), 0);
    object_free(x);
}
