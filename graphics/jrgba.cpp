// Colours: conversion to and from the toolkit's 8-bit colours, colour records,
// toolkit colour operations and atom lists.
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"

#include <algorithm>
#include <cstdio>

using namespace kelgfx;

// Moves colours between three forms: the t_jrgba record of four doubles, the toolkit's 8-bit
// juce::Colour, and lists of atoms. The toolkit operations that take and give a record share one
// path through juce_color_from_jrgba, a juce::Colour method and jrgba_from_juce_color, so their
// results fall on steps of 1/255. The atom readers share atomFloat, and the two attribute setters
// build on them to store a colour in an object or pass it on to another attribute. Those setters
// share a per-thread depth counter that ends circular forwarding.
static juce::uint8 channel8(double v) {
    // This test must come before the clamp: std::clamp hands a NaN back unchanged, and casting a
    // NaN to an integer is undefined. After both steps the product lies in 0 to 255, so 0.2 gives
    // 51, 1.7 gives 255 and -3 gives 0.
    if (!(v == v)) v = 0;   // NaN
    v = std::clamp(v, 0.0, 1.0);
    return (juce::uint8)jgraphics_round(v * 255.0);
}

KEL_API juce::Colour juce_color_from_doubles(double r, double g, double b, double a) {
    return juce::Colour(channel8(r), channel8(g), channel8(b), channel8(a));
}

// A null record becomes the default juce::Colour, transparent black, so the operations that go
// through c8 accept null.
KEL_API juce::Colour juce_color_from_jrgba(const t_jrgba* c) {
    return c ? juce_color_from_doubles(c->red, c->green, c->blue, c->alpha) : juce::Colour();
}

KEL_API t_jrgba jrgba_from_juce_color(juce::Colour c) {
    return t_jrgba{c.getRed() / 255.0, c.getGreen() / 255.0, c.getBlue() / 255.0, c.getAlpha() / 255.0};
}

KEL_API void jrgba_set(t_jrgba* c, double r, double g, double b, double a) {
    if (c) *c = t_jrgba{r, g, b, a};
}

KEL_API void jrgba_copy(t_jrgba* dst, const t_jrgba* src) {
    if (dst && src) *dst = *src;
}

KEL_API long jrgba_compare(const t_jrgba* a, const t_jrgba* b) {
    if (!a || !b) return 0;
    return (a->red == b->red && a->green == b->green && a->blue == b->blue && a->alpha == b->alpha) ? 1 : 0;
}

KEL_API void jgraphics_clip_rgba(t_jrgba* c) {
    if (!c) return;
    c->red = std::clamp(c->red, 0.0, 1.0);
    c->green = std::clamp(c->green, 0.0, 1.0);
    c->blue = std::clamp(c->blue, 0.0, 1.0);
    c->alpha = std::clamp(c->alpha, 0.0, 1.0);
}

static double atomFloat(const t_atom& a) {
    switch (a.a_type) {
        case A_LONG: return (double)a.a_w.w_long;
        case A_FLOAT: return a.a_w.w_float;
        default: return 0;
    }
}

static void setFloat(t_atom& a, double v) {
    a.a_type = A_FLOAT;
    a.a_w.w_float = v;
}

KEL_API void jrgba_to_atoms(const t_jrgba* c, t_atom* atoms) {
    if (!c || !atoms) return;
    setFloat(atoms[0], c->red);
    setFloat(atoms[1], c->green);
    setFloat(atoms[2], c->blue);
    setFloat(atoms[3], c->alpha);
}

// Unlike rgbaFromAtoms, this refuses fewer than three values and then leaves the record untouched.
// Values are not clamped, and an atom that is no number reads as 0.
KEL_API t_kel_err atoms_to_jrgba(long argc, const t_atom* argv, t_jrgba* c) {
    if (argc < 3 || !argv || !c) return -1;
    c->red = atomFloat(argv[0]);
    c->green = atomFloat(argv[1]);
    c->blue = atomFloat(argv[2]);
    c->alpha = argc > 3 ? atomFloat(argv[3]) : 1.0;
    return 0;
}

namespace kelgfx {

void rgbaFromAtoms(double* d, long argc, const t_atom* argv) {
    if (!d) return;
    if (!argv) argc = 0;
    d[0] = argc > 0 ? atomFloat(argv[0]) : 0;
    d[1] = argc > 1 ? atomFloat(argv[1]) : 0;
    d[2] = argc > 2 ? atomFloat(argv[2]) : 0;
    d[3] = argc > 3 ? atomFloat(argv[3]) : 1;
}

// Takes channels on a 0 to 255 scale and clamps them after dividing: 255 51 300 gives (1, 0.2, 1,
// 1). A fourth value is ignored, since alpha is set to 1.
void rgb255FromAtoms(double* d, long argc, const t_atom* argv) {
    if (!d) return;
    if (!argv) argc = 0;
    for (int i = 0; i < 3; ++i) d[i] = argc > i ? std::clamp(atomFloat(argv[i]) / 255.0, 0.0, 1.0) : 0;
    d[3] = 1;
}

} // namespace kelgfx

// ---- toolkit colour operations ----

static juce::Colour c8(const t_jrgba* c) { return juce_color_from_jrgba(c); }

KEL_API t_jrgba jgraphics_jrgba_brighter(const t_jrgba* c, double amount) { return jrgba_from_juce_color(c8(c).brighter((float)amount)); }
KEL_API t_jrgba jgraphics_jrgba_darker(const t_jrgba* c, double amount) { return jrgba_from_juce_color(c8(c).darker((float)amount)); }

KEL_API void jgraphics_jrgba_set_brightness(t_jrgba* c, double amount) {
    if (!c) return;
    *c = amount > 0 ? jgraphics_jrgba_brighter(c, amount) : jgraphics_jrgba_darker(c, -amount);
}

KEL_API t_jrgba jgraphics_jrgba_contrasting(const t_jrgba* c, double amount) {
    return jrgba_from_juce_color(c8(c).contrasting((float)amount));
}

KEL_API t_jrgba jgraphics_jrgba_contrastwith(const t_jrgba* c1, const t_jrgba* c2) {
    return jrgba_from_juce_color(juce::Colour::contrasting(c8(c1), c8(c2)));
}

KEL_API t_jrgba jgraphics_jrgba_overlay(const t_jrgba* c1, const t_jrgba* c2) {
    return jrgba_from_juce_color(c8(c1).overlaidWith(c8(c2)));
}

KEL_API t_jrgba jgraphics_jrgba_interpolate(const t_jrgba* c1, const t_jrgba* c2, double proportion) {
    return jrgba_from_juce_color(c8(c1).interpolatedWith(c8(c2), (float)proportion));
}

KEL_API void jgraphics_jrgba_gethsb(const t_jrgba* c, double* h, double* s, double* b) {
    float fh = 0, fs = 0, fb = 0;
    c8(c).getHSB(fh, fs, fb);
    if (h) *h = fh;
    if (s) *s = fs;
    if (b) *b = fb;
}

KEL_API t_jrgba jgraphics_jrgba_fromhsb(double h, double s, double b, double a) {
    return jrgba_from_juce_color(juce::Colour::fromHSV((float)h, (float)s, (float)b, (float)a));
}

KEL_API const char* jgraphics_jrgba_tohexstring(const t_jrgba* c, long withalpha) {
    // One buffer shared by every caller on the painting thread; the next call overwrites it.
    static char buffer[16];
    // The temporary juce::String lives only until the end of this statement, so its text is copied
    // out here. The longest result is eight hex digits plus the terminator, alpha first: opaque
    // red gives FFFF0000, or FF0000 without alpha.
    std::snprintf(buffer, sizeof buffer, "%s", c8(c).toDisplayString(withalpha != 0).toRawUTF8());
    return buffer;
}

// ---- colour attributes ----

KEL_API t_kel_err object_attr_getjrgba(void* object, t_symbol* name, t_jrgba* c) {
    long ac = 0;
    t_atom* av = nullptr;
    t_kel_err err = object_attr_getvalueof(object, name, &ac, &av);
    if (err == KEL_ERR_NONE && c) {
        // Fewer than four values: missing colour channels read 0, a missing alpha 1.
        double d[4];
        rgbaFromAtoms(d, ac, av);
        *c = t_jrgba{d[0], d[1], d[2], d[3]};
    }
    sysmem_freeptr(av);
    return err;
}

KEL_API t_kel_err object_attr_setjrgba(void* object, t_symbol* name, const t_jrgba* c) {
    if (!c) return KEL_ERR_NULLPTR;
    t_atom av[4];
    jrgba_to_atoms(c, av);
    return object_attr_setvalueof(object, name, 4, av);
}

// An alias chain that leads back to itself must not recurse without end.
static thread_local int aliasDepth = 0;

KEL_API t_kel_err jgraphics_attr_setrgba(t_object* x, t_attr* attr, long ac, t_atom* av) {
    if (!x || !attr) return KEL_ERR_NONE;
    if (!av) ac = 0;
    t_symbol* alias = nullptr;
    {
        long n = 0;
        t_atom* v = nullptr;
        if (object_attr_getvalueof(attr, gensym("alias"), &n, &v) == KEL_ERR_NONE && n > 0 && v && v[0].a_type == A_SYM)
            alias = v[0].a_w.w_sym;
        sysmem_freeptr(v);
    }
    // An attribute aliased to itself is stored directly, and so is one reached at depth 8: in a
    // loop of aliases that keeps coming back here, the ninth nested call writes its own field
    // instead of forwarding.
    if (alias && alias != attr->name && *alias->s_name && object_attr_attr_get(x, alias, gensym("style")) && aliasDepth < 8) {
        ++aliasDepth;
        t_kel_err err = object_attr_setvalueof(x, alias, ac, av);
        --aliasDepth;
        return err;
    }
    long offset = (long)(t_atom_long)object_method(attr, gensym("getoffset"));
    if (offset <= 0) return KEL_ERR_NONE;
    // The field at this offset must be four consecutive doubles in red, green, blue, alpha order,
    // because all four are written even for a shorter list.
    rgbaFromAtoms(reinterpret_cast<double*>(reinterpret_cast<char*>(x) + offset), ac, av);
    return KEL_ERR_NONE;
}

KEL_API t_kel_err jgraphics_attr_setrgb_alias(t_object* x, t_attr* attr, long ac, t_atom* av) {
    if (!x || !attr) return KEL_ERR_NONE;
    if (!av) ac = 0;
    double d[4];
    rgb255FromAtoms(d, ac, av);
    // The colour is already converted to the 0 to 1 scale before the target is looked up, so both
    // routes below pass on the same four floats.
    t_atom four[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(&four[i], d[i]);
    t_symbol* target = nullptr;
    {
        long n = 0;
        t_atom* v = nullptr;
        if (object_attr_getvalueof(attr, gensym("stylealias"), &n, &v) == KEL_ERR_NONE && n > 0 && v && v[0].a_type == A_SYM)
            target = v[0].a_w.w_sym;
        sysmem_freeptr(v);
    }
    if (target && target != gensym("attrname") && target != gensym("") && target != attr->name && aliasDepth < 8) {
        ++aliasDepth;
        t_kel_err err = object_attr_setvalueof(x, target, 4, four);
        --aliasDepth;
        return err;
    }
    return jgraphics_attr_setrgba(x, attr, 4, four);
}
