// The global style's default colours as a dictionary (interface definitions and colour
// themes carry them), default values set by name, and colours an object holds itself.
#include "prefs/kel_style.h"
#include "prefs/style_impl.h"

#include "data/atomarray.h"

using namespace kelstyle;

namespace {

// Moves the global style's default colours to and from a dictionary of flat keys. Plain colours go
// out one attribute at a time by these keys, while the gradient fill, which the style hands out as
// a nested dictionary, goes through append_fill_keys. On the way in,
// style_defaultcolors_fromdictionary rebuilds the nested fill from its flat keys, and
// style_setdefaultvalue does the same from a list of atoms. Both setters store under the "default"
// entry of the global style and do nothing when there is none.
const char* const kThemeKeys[] = {"bgcolor",        "color",           "elementcolor",      "accentcolor",
                                  "selectioncolor", "textcolor",       "textcolor_inverse", "patchlinecolor",
                                  "clearcolor",     "locked_bgcolor",  "editing_bgcolor",   "stripecolor",
                                  "darkcolor",      "lightcolor"};

// A failed copy counts as zero entries, so callers can skip a key with one test. The copied atoms
// belong to the caller, which frees av whatever the result.
t_atom_long entry_count(t_dictionary* d, const char* key, long* ac, t_atom** av) {
    if (dictionary_copyatoms(d, gensym(key), ac, av) != 0) return 0;
    return *ac;
}

} // namespace

void kelstyle::append_fill_keys(t_object* x, t_dictionary* d) {
    // Held until the fill has been written to d, since the getter hands back a pointer to a
    // dictionary and not flat values.
    object_attr_lock(x);
    long ac = 1;
    t_atom buf;
    t_atom* av = &buf;
    t_attr* a = object_attr_get(x, syms().bgfillcolor);
    if (a && a->get && ((t_attr_getter)a->get)(x, a, &ac, &av) == 0 && ac == 1 && av[0].a_type == A_OBJ &&
        object_isdictionary(av[0].a_w.w_obj))
        fill_appendtodictionary((t_dictionary*)av[0].a_w.w_obj, syms().bgfillcolor, d);
    // The getter starts with one atom on the stack and may put a block of its own in av, so av is
    // freed just when it has changed.
    if (av != &buf) sysmem_freeptr(av);
    object_attr_unlock(x);
}

KEL_API void object_style_noniherited_jrgba_appendtodictionary(t_object* x, t_symbol* attr, t_symbol* key, t_dictionary* d) {
    // A value that x merely inherits is left out: the attribute must carry the held flag.
    if (!x || !attr || !key || !d || !(inheritab_getflags(x, attr) & STYLE_FLAG_HELD)) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, attr, &ac, &av) == 0 && ac >= 4) dictionary_appendatoms(d, key, 4, av);
    sysmem_freeptr(av);
}

KEL_API void style_defaultcolors_appendtodictionary(t_dictionary* d) {
    t_style* g = style_getglobal();
    if (!g || !d) return;
    for (const char* k : kThemeKeys) dictionary_appendattribute(d, gensym(k), gensym(k), (t_object*)g);
    append_fill_keys((t_object*)g, d);
}

KEL_API void style_defaultcolors_fromdictionary(t_dictionary* d) {
    t_style* g = style_getglobal();
    if (!g || !d) return;
    for (const char* k : {"bgcolor", "color", "elementcolor", "accentcolor", "selectioncolor", "textcolor",
                          "textcolor_inverse", "patchlinecolor", "clearcolor", "locked_bgcolor", "stripecolor",
                          "editing_bgcolor"}) {
        long ac = 0;
        t_atom* av = nullptr;
        if (entry_count(d, k, &ac, &av) > 0) style_setvalueof(g, gensym(k), syms().dflt, ac, av);
        sysmem_freeptr(av);
    }
    t_dictionary* fill = dictionary_new();
    t_symbol* type = nullptr;
    // Absent fill keys fall back to type gradient, angle 270 and proportion 0.39.
    dictionary_getdefsym(d, gensym("bgfillcolor_type"), &type, syms().gradient);
    dictionary_appendsym(fill, syms().type, type ? type : syms().gradient);
    long ac = 0;
    t_atom* av = nullptr;
    if (entry_count(d, "bgfillcolor_color1", &ac, &av) > 0) dictionary_appendatoms(fill, syms().color1, ac, av);
    sysmem_freeptr(av);
    av = nullptr;
    if (entry_count(d, "bgfillcolor_color2", &ac, &av) > 0) {
        dictionary_appendatoms(fill, syms().color2, ac, av);
        dictionary_appendatoms(fill, syms().color, ac, av);
    }
    sysmem_freeptr(av);
    double angle = 270, proportion = 0.39;
    dictionary_getdeffloat(d, gensym("bgfillcolor_angle"), &angle, 270.);
    dictionary_getdeffloat(d, gensym("bgfillcolor_proportion"), &proportion, 0.39);
    dictionary_appendfloat(fill, syms().angle, angle);
    dictionary_appendfloat(fill, syms().proportion, proportion);
    t_atom f;
    atom_setobj(&f, fill);
    // The atom carries just a pointer, so the fill must live until this call returns and is freed
    // after it.
    style_setvalueof(g, syms().bgfillcolor, syms().dflt, 1, &f);
    object_free(fill);
}

KEL_API void style_setdefaultvalue(t_symbol* name, long ac, t_atom* av) {
    t_style* g = style_getglobal();
    if (!g || !name) return;
    // The layout is the type, two colours of 4 atoms, then an optional angle and proportion: av[1]
    // to av[4], av[5] to av[8], av[9], av[10]. With ac 10 the angle is read and the proportion
    // stays 0.39. The count is tested first, so av is not touched for short or empty values.
    if (ac > 8 && av[0].a_type == A_SYM && av[0].a_w.w_sym == syms().gradient) {
        t_dictionary* fill = dictionary_new();
        dictionary_appendsym(fill, syms().type, syms().gradient);
        dictionary_appendatoms(fill, syms().color1, 4, av + 1);
        dictionary_appendatoms(fill, syms().color2, 4, av + 5);
        dictionary_appendatoms(fill, syms().color, 4, av + 5);
        dictionary_appendfloat(fill, syms().angle, ac >= 10 ? atom_getfloat(av + 9) : 270.);
        dictionary_appendfloat(fill, syms().proportion, ac >= 11 ? atom_getfloat(av + 10) : 0.39);
        t_atom f;
        atom_setobj(&f, fill);
        style_setvalueof(g, name, syms().dflt, 1, &f);
        object_free(fill);
        return;
    }
    style_setvalueof(g, name, syms().dflt, ac, av);
}
