// Painting with fills: colour operations applied to a fill, an object's fill attribute
// made the drawing source over a rectangle, and toolkit fills from fill dictionaries.
#include "prefs/kel_fill_juce.h"

#include "graphics/kel_graphics_hooks.h"

namespace {

// Only a value of four or more atoms counts as found; with three, the opaque black default comes
// back and callers skip it by testing found. The atom copy is freed on both paths.
t_jrgba colour_of(t_dictionary* d, const char* key, bool* found) {
    long ac = 0;
    t_atom* av = nullptr;
    t_jrgba c{0, 0, 0, 1};
    *found = dictionary_copyatoms(d, gensym(key), &ac, &av) == 0 && ac >= 4;
    if (*found) c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    sysmem_freeptr(av);
    return c;
}

// The gradient flag decides which colours op touches: both end colours, or the solid one. The
// unused set keeps its old values.
template <class Op>
void each_colour(t_fillspec* f, Op op) {
    if (f->gradient) {
        f->color1 = op(f->color1);
        f->color2 = op(f->color2);
    } else {
        f->solid = op(f->solid);
    }
}

} // namespace

// Edits f in place. The steps run in this fixed order whatever the order of keys in d, and each
// works on the result of the one before, so "darker" together with "overlay" overlays the already
// darkened colour.
KEL_API void fillspec_transform(t_fillspec* f, t_dictionary* d) {
    if (!f || !d) return;
    double amount = 0;
    bool found = false;
    if (dictionary_getfloat(d, gensym("darker"), &amount) == 0)
        each_colour(f, [&](const t_jrgba& c) { return jgraphics_jrgba_darker(&c, amount); });
    if (dictionary_getfloat(d, gensym("brighter"), &amount) == 0)
        each_colour(f, [&](const t_jrgba& c) { return jgraphics_jrgba_brighter(&c, amount); });
    if (dictionary_getfloat(d, gensym("contrasting"), &amount) == 0)
        each_colour(f, [&](const t_jrgba& c) { return jgraphics_jrgba_contrasting(&c, amount); });
    t_jrgba with = colour_of(d, "contrastwith", &found);
    if (found) each_colour(f, [&](const t_jrgba& c) { return jgraphics_jrgba_contrastwith(&c, &with); });
    t_jrgba toward = colour_of(d, "interpolated", &found);
    if (found) {
        double p = 0.5;
        dictionary_getdeffloat(d, gensym("proportion"), &p, 0.5);
        each_colour(f, [&](const t_jrgba& c) { return jgraphics_jrgba_interpolate(&c, &toward, p); });
    }
    t_jrgba over = colour_of(d, "overlay", &found);
    if (found) each_colour(f, [&](const t_jrgba& c) { return jgraphics_jrgba_overlay(&c, &over); });
    if (dictionary_getfloat(d, gensym("withalpha"), &amount) == 0) {
        each_colour(f, [&](const t_jrgba& c) {
            t_jrgba o = c;
            // Replaces the alpha instead of scaling it: 0.5 on a colour with alpha 0.5 leaves 0.5,
            // not 0.25. Being last, it overrides any alpha the earlier steps produced.
            o.alpha = amount;
            return o;
        });
    }
}

KEL_API t_jpattern* jgraphics_attr_setfill(t_object* x, t_jgraphics* g, t_symbol* name, t_rect* r) {
    return jgraphics_attr_setfill_transformed(x, g, name, r, nullptr);
}

// Returns null, with no source set, when x or g is null or the attribute can't be read as a fill.
// Otherwise the caller destroys the pattern.
KEL_API t_jpattern* jgraphics_attr_setfill_transformed(t_object* x, t_jgraphics* g, t_symbol* name, t_rect* r,
                                                       t_dictionary* transform) {
    t_fillspec f{};
    if (!x || !g || object_attr_getfillspec(x, name, &f) != 0) return nullptr;
    // Works on the local f, so the object's own attribute keeps its untransformed colours.
    if (transform) fillspec_transform(&f, transform);
    // A fill by angle paints between the end points its dictionary form gives, so the
    // first and last rows take the fill's two colours.
    if (f.gradient) f.usepoints = 1;
    return jgraphics_setfill_fromfillspec(g, &f, r);
}

KEL_API void jgraphics_attr_fillrect(t_object* x, t_jgraphics* g, t_symbol* name, t_rect* r) {
    if (!x || !g || !r) return;
    // Moves the origin to the rectangle's corner, so a rectangle at 10, 20 sized 100 by 50 is
    // filled as 0, 0, 100, 50. Both branches must reach the opposite translation at the end, or
    // later drawing would be shifted.
    jgraphics_translate(g, r->x, r->y);
    t_rect at{0, 0, r->width, r->height};
    if (t_jpattern* p = jgraphics_attr_setfill(x, g, name, &at)) {
        jgraphics_rectangle(g, 0, 0, r->width, r->height);
        jgraphics_fill(g);
        // The pattern is released only after the fill has used it.
        jgraphics_pattern_destroy(p);
    } else {
        jgraphics_rectangle_fill_fast(g, 0, 0, r->width, r->height);
    }
    jgraphics_translate(g, -r->x, -r->y);
}

KEL_API void jgraphics_filltype_from_dictionary(struct _dictionary* d, double x, double y, double w, double h, juce::FillType* out) {
    if (!out) return;
    t_fillspec f{};
    fillspec_fromdictionary(d, &f);
    if (d) {
        // w is both target and default, so a missing key keeps the caller's size: w 100 becomes 40
        // with "width" 40, else stays 100.
        dictionary_getdeffloat(d, gensym("width"), &w, w);
        dictionary_getdeffloat(d, gensym("height"), &h, h);
    }
    jgraphics_filltype_from_fillspec(&f, x, y, w, h, out);
}

// The scripted drawing takes its owner's fill attributes as drawing sources.
static const bool g_graphics_hook_set = [] {
    // Runs during static initialisation; the bool exists only to trigger it.
    graphics_hooks()->attr_setfill = jgraphics_attr_setfill;
    return true;
}();
