// Fills: the fill record and its dictionary form, colours along a gradient,
// and fill attributes with their per-key companions.
#include "tests/prefs/style_env.h"

#include <cmath>

#include "tests/support/atom_text.h"

using namespace styletest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Turns pairs of key and text into a dictionary. Each text is parsed into atoms first, so "0. 0."
// becomes a list of two floats and "gradient" a single symbol. The caller owns the result and
// frees it.
t_dictionary* dict(const std::vector<std::pair<const char*, const char*>>& entries) {
    t_dictionary* d = dictionary_new();
    for (const auto& [k, v] : entries) {
        std::vector<t_atom> av = keltest::parse_atoms(v);
        dictionary_appendatoms(d, sym(k), (long)av.size(), av.data());
    }
    return d;
}

} // namespace

using FillSpec = Styles;

// Checks both directions of the link between angle and end points. Angle 0 gives a line from
// (0.05, 0.5) to (0.95, 0.5), left to right; 270 runs from y 0.05 to y 0.95 and 90 the other way.
// When both points are given they win, and the angle follows from them: (0, 0) to (0, 1) gives
// 270.
TEST_F(FillSpec, FromDictionary) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> entries;
        char gradient, points;
        double angle, x1, y1, x2, y2;
    } cases[] = {
        {"gradient without angle", {{"type", "gradient"}}, 1, 0, 270, 0.5, 0.05, 0.5, 0.95},
        {"angle 0", {{"type", "gradient"}, {"angle", "0."}}, 1, 0, 0, 0.05, 0.5, 0.95, 0.5},
        {"points left to right", {{"type", "gradient"}, {"pt1", "0. 0."}, {"pt2", "1. 0."}}, 1, 1, 0, 0, 0, 1, 0},
        {"points top to bottom", {{"type", "gradient"}, {"pt1", "0. 0."}, {"pt2", "0. 1."}}, 1, 1, 270, 0, 0, 0, 1},
        {"solid", {{"type", "color"}, {"angle", "90."}}, 0, 0, 90, 0.5, 0.95, 0.5, 0.05},
        {"no type is solid", {}, 0, 0, 270, 0.5, 0.05, 0.5, 0.95},
    };
    for (const Case& c : cases) {
        t_dictionary* d = dict(c.entries);
        // A new zeroed record for each case, so that no value can be left over from the case
        // before.
        t_fillspec f{};
        fillspec_fromdictionary(d, &f);
        // Freed before the checks: the record has to hold its values without the dictionary.
        object_free(d);
        EXPECT_EQ(f.gradient, c.gradient) << c.what;
        EXPECT_EQ(f.usepoints, c.points) << c.what;
        // Compared with a tolerance, because either the angle or the points are worked out from
        // the other.
        EXPECT_NEAR(f.angle, c.angle, 1e-9) << c.what;
        EXPECT_NEAR(f.pt1x, c.x1, 1e-9) << c.what;
        EXPECT_NEAR(f.pt1y, c.y1, 1e-9) << c.what;
        EXPECT_NEAR(f.pt2x, c.x2, 1e-9) << c.what;
        EXPECT_NEAR(f.pt2y, c.y2, 1e-9) << c.what;
        EXPECT_DOUBLE_EQ(f.proportion, 0.5) << c.what;
        EXPECT_DOUBLE_EQ(f.color1.alpha, 1) << c.what;   // missing colours are opaque black
    }
    // A "pt1" without "pt2" keeps the former end point and angle.
    t_fillspec f{};
    // Neither 0.7 nor 33 is a default (those are 0.5 and 270), so finding them afterwards shows
    // that they were kept and not set anew.
    f.pt2x = 0.7;
    f.angle = 33;
    t_dictionary* d = dict({{"type", "gradient"}, {"pt1", "0.1 0.2"}});
    fillspec_fromdictionary(d, &f);
    object_free(d);
    // The lone point is still stored, but it takes both points to switch "usepoints" on.
    EXPECT_DOUBLE_EQ(f.pt1y, 0.2);
    EXPECT_DOUBLE_EQ(f.pt2x, 0.7);
    EXPECT_DOUBLE_EQ(f.angle, 33);
    EXPECT_EQ(f.usepoints, 0);
    // A null dictionary is accepted too and leaves the solid colour opaque black.
    fillspec_fromdictionary(nullptr, &f);
    EXPECT_DOUBLE_EQ(f.solid.red, 0);
    EXPECT_DOUBLE_EQ(f.solid.alpha, 1);
}

// Sends a gradient from dictionary to record, out to a second dictionary and into a second record,
// then compares the two records.
TEST_F(FillSpec, WrittenAndReadBackKeepsAngleAndPoints) {
    for (double angle : {0., 45., 200., 270.}) {
        t_dictionary* d = dictionary_new();
        dictionary_appendsym(d, sym("type"), sym("gradient"));
        dictionary_appendfloat(d, sym("angle"), angle);
        t_fillspec a{};
        fillspec_fromdictionary(d, &a);
        object_free(d);
        t_dictionary* out = dictionary_new();
        fillspec_setdictionary(&a, out);
        // A fill given by its angle must not write its derived points. With "pt1" and "pt2" in the
        // dictionary, the next read would take it for a fill given by points and work the angle
        // out again.
        EXPECT_FALSE(dictionary_hasentry(out, sym("pt1")));
        t_fillspec b{};
        fillspec_fromdictionary(out, &b);
        object_free(out);
        EXPECT_DOUBLE_EQ(b.angle, a.angle);
        EXPECT_DOUBLE_EQ(b.pt1x, a.pt1x);
        EXPECT_DOUBLE_EQ(b.pt2y, a.pt2y);
        EXPECT_EQ(b.gradient, 1);
    }
}

// Samples a black to white gradient in the middle and at both ends, then the same record as a
// solid fill.
TEST_F(FillSpec, ColourAtAPosition) {
    t_fillspec f{};
    f.gradient = 1;
    f.color1 = {0, 0, 0, 1};
    f.color2 = {1, 1, 1, 1};
    t_jrgba c;
    ASSERT_EQ(fillspec_getfillcolor_atposition(&f, 0.5, &c), 0);
    for (double ch : {c.red, c.green, c.blue}) {
        // Halfway between 0 and 255 is 127.5, so rounding either way is accepted: 127 or 128.
        long byte = std::lround(ch * 255);
        EXPECT_TRUE(byte == 127 || byte == 128) << byte;
    }
    EXPECT_DOUBLE_EQ(c.alpha, 1);
    fillspec_getfillcolor_atposition(&f, 0, &c);
    EXPECT_DOUBLE_EQ(c.red, 0);
    fillspec_getfillcolor_atposition(&f, 1, &c);
    EXPECT_DOUBLE_EQ(c.red, 1);
    // The two gradient colours stay in the record. The green of 0.4 shows that a solid fill
    // ignores both them and the position.
    f.gradient = 0;
    f.solid = {0.2, 0.4, 0.6, 1};
    fillspec_getfillcolor_atposition(&f, 0.5, &c);
    EXPECT_DOUBLE_EQ(c.green, 0.4);
}

// Here "bgcolor" is a plain colour that stands for the whole fill: writing it makes the fill
// solid, and reading it from a gradient gives one representative colour.
TEST_F(Styles, FillCompanionBgcolorTurnsTheFillSolid) {
    t_jpatcher* p = patcher_with(1, true);
    t_object* b = box(p, 0);
    ASSERT_NE(object_attr_get(b, sym("bgcolor")), nullptr);
    EXPECT_EQ(value(b, "bgfillcolor_type"), "gradient");
    set(b, "bgcolor", "0.2 0.4 0.6 1.");
    EXPECT_EQ(value(b, "bgfillcolor_type"), "color");
    EXPECT_EQ(value(b, "bgcolor"), colour_text(0.2, 0.4, 0.6, 1));
    // Writing through the companion counts as setting the fill itself, so the box no longer
    // inherits it.
    EXPECT_EQ(object_attr_getinherited(b, sym("bgfillcolor")), 0);
    // The gradient's middle colour otherwise.
    set(b, "bgfillcolor_type", "gradient");
    set(b, "bgfillcolor_color1", "0. 0. 0. 1.");
    set(b, "bgfillcolor_color2", "1. 1. 1. 1.");
    std::string mid = value(b, "bgcolor");
    // The middle may come back as 0.5 or as the 8-bit step 127/255, which shows as 0.498.
    EXPECT_TRUE(mid == colour_text(0.5, 0.5, 0.5, 1) || mid == colour_text(0.498, 0.498, 0.498, 1)) << mid;
    object_free(p);
}

// Changes one key of a fill that comes from a style. The box must end up with a whole fill of its
// own, while the style keeps the old angle.
TEST_F(Styles, FillKeyOnAnInheritingObjectMakesItsOwnCopy) {
    t_jpatcher* p = patcher_with(1, true);
    t_object* b = box(p, 0);
    t_style* s = make_style((t_object*)p, "grad", nullptr, {});
    t_dictionary* fill = style_setfilldefaults(dictionary_new());
    t_atom a;
    atom_setobj(&a, fill);
    style_setvalueof(s, sym("bgfillcolor"), sym("default"), 1, &a);
    // The style still has to answer for its fill further down, so it cannot lean on this
    // dictionary after the call.
    object_free(fill);
    inheritab_setflag((t_object*)s, sym("bgfillcolor"), STYLE_FLAG_HELD, 1, 0);
    object_attr_setsym(b, sym("style"), sym("grad"));
    EXPECT_EQ(value(b, "bgfillcolor_angle"), "270f");
    set(b, "bgfillcolor_angle", "45.");
    EXPECT_EQ(value(b, "bgfillcolor_angle"), "45f");
    EXPECT_EQ(object_attr_getinherited(b, sym("bgfillcolor")), 0);
    EXPECT_EQ(value((t_object*)s, "bgfillcolor_angle"), "270f");   // the style is untouched
    // Saved as per-key entries, and read back onto another box.
    t_dictionary* saved = dictionary_new();
    // Goes through a dictionary with one entry per key ("bgfillcolor_angle" and so on), not one
    // nested fill dictionary.
    fill_jsave(b, saved);
    EXPECT_TRUE(dictionary_hasentry(saved, sym("bgfillcolor_angle")));
    t_object* other = box(p, 0);
    object_attr_setinherited(other, sym("bgfillcolor"), 1, 0);
    object_attr_setsym(other, sym("style"), sym(""));
    t_jpatcher* q = patcher_with(1, true);
    // A box in another patcher has never seen the style or the change, so its 45 can only come
    // from the saved entries.
    t_object* fresh = box(q, 0);
    fill_fromdictionary(fresh, sym("bgfillcolor"), saved);
    EXPECT_EQ(value(fresh, "bgfillcolor_angle"), "45f");
    object_free(saved);
    object_free(q);
    object_free(p);
}

TEST_F(Styles, FillDictionaryAttributeAndPlainColoursWhileLoading) {
    t_jpatcher* p = patcher_with(1, true);
    t_object* b = box(p, 0);
    t_dictionary* fill = dict({{"type", "gradient"}, {"angle", "10."}});
    t_atom a;
    atom_setobj(&a, fill);
    ASSERT_EQ(object_attr_setvalueof(b, sym("bgfillcolor_dictionary"), 1, &a), 0);
    object_free(fill);
    EXPECT_EQ(value(b, "bgfillcolor_angle"), "10f");
    // Setting the fill as a whole dictionary ends the inheritance, just as setting a single key
    // does.
    EXPECT_EQ(object_attr_getinherited(b, sym("bgfillcolor")), 0);
    // A plain colour that arrives while a modern patcher's box dictionary also holds
    // the fill dictionary is ignored.
    t_dictionary* boxdict = dictionary_new();
    // The entry is a plain 1 and not a dictionary: the key being present is enough to have the
    // plain colour ignored.
    dictionary_appendlong(boxdict, sym("bgfillcolor_dictionary"), 1);
    // The setter finds the box dictionary through the symbol "#D". Symbols are shared by the whole
    // program, so the binding has to be cleared again before boxdict is freed.
    sym("#D")->s_thing = (t_object*)boxdict;
    std::vector<t_atom> c = keltest::parse_atoms("1. 0. 0. 1.");
    object_style_fill_setvalueof(b, sym("bgfillcolor"), 4, c.data());
    EXPECT_EQ(value(b, "bgfillcolor_type"), "gradient");
    sym("#D")->s_thing = nullptr;
    // The same call as before, now with nothing bound to "#D": this time the colour is taken and
    // the fill turns solid.
    object_style_fill_setvalueof(b, sym("bgfillcolor"), 4, c.data());
    EXPECT_EQ(value(b, "bgfillcolor_type"), "color");
    EXPECT_EQ(value(b, "bgfillcolor_color"), colour_text(1, 0, 0, 1));
    object_free(boxdict);
    object_free(p);
    // Symbols are unique per text, so comparing pointers is enough. A name without the
    // "_dictionary" ending comes back unchanged.
    EXPECT_EQ(style_filldictionary_colorattrname(sym("bgfillcolor_dictionary")), sym("bgfillcolor"));
    EXPECT_EQ(style_filldictionary_colorattrname(sym("plain")), sym("plain"));
}

// The dictionary has no plain "bgfillcolor" entry. Asking for that name must still gather the
// entries that begin with it, and 0 reports success.
TEST_F(Styles, PastedAttributesCarryTheFillsKeys) {
    t_jpatcher* p = patcher_with(1, true);
    t_object* b = box(p, 0);
    t_dictionary* d = dict({{"bgfillcolor_type", "gradient"}, {"bgfillcolor_angle", "45."},
                            {"bgfillcolor_color1", "1. 0. 0. 1."}, {"unrelated", "3"}});
    EXPECT_EQ(dictionary_applyattributes(d, b, sym("bgfillcolor")), 0);
    EXPECT_EQ(value(b, "bgfillcolor_angle"), "45f");
    EXPECT_EQ(value(b, "bgfillcolor_color1"), colour_text(1, 0, 0, 1));
    object_free(d);
    // Without any of its keys and without a fitting value nothing is set.
    t_dictionary* none = dict({{"unrelated", "3"}});
    EXPECT_NE(dictionary_applyattributes(none, b, sym("bgfillcolor")), 0);
    object_free(none);
    object_free(p);
}

namespace {
// A small object outside any box, with a fill attribute and a "jsave" of its own. The object
// header comes first, since the struct is used as a t_object through casts.
struct Swatch {
    t_object ob;
    double fill[4];
    // Counts the runs of the class's own "jsave", to show that one save calls it exactly once.
    long jsaves;
    void* obex;
};
void* swatch_jsave(Swatch* x, t_dictionary* d) {
    x->jsaves++;
    dictionary_appendlong(d, gensym("own"), 1);
    return nullptr;
}
t_class* swatch_class() {
    // Built on the first call and kept, so the class is made and registered once per program.
    static t_class* c = [] {
        t_class* k = class_new("kstyle_swatch", nullptr, nullptr, sizeof(Swatch), nullptr, 0);
        class_obexoffset_set(k, offsetof(Swatch, obex));
        class_addmethod(k, (method)swatch_jsave, "jsave", A_CANT, 0);
        class_addattr(k, attr_offset_array_new("bgfillcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(Swatch, fill)));
        class_attr_setstyle(k, "bgfillcolor");
        class_attr_setfill(k, "bgfillcolor", 1);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
} // namespace

// With the class flag set, the class's own "jsave" still runs and the fill's keys follow.
TEST_F(Styles, FillSaveWrapsTheClassesOwnSave) {
    t_jpatcher* p = patcher_with(0);
    auto* x = (Swatch*)object_alloc(swatch_class());
    // The object is not made as a box of the patcher, so the patcher is stored under "#P" by hand
    // before the style set-up runs.
    object_obex_store(x, sym("#P"), (t_object*)p);
    object_style_init((t_object*)x);
    t_dictionary* d = dictionary_new();
    object_method(x, sym("jsave"), d);
    EXPECT_EQ(x->jsaves, 1);
    EXPECT_TRUE(dictionary_hasentry(d, sym("own")));
    // An inherited fill is a default: not written.
    EXPECT_FALSE(dictionary_hasentry(d, sym("bgfillcolor_angle")));
    object_free(d);
    set((t_object*)x, "bgfillcolor_angle", "30.");
    d = dictionary_new();
    object_method(x, sym("jsave"), d);
    EXPECT_EQ(x->jsaves, 2);
    double angle = 0;
    EXPECT_EQ(dictionary_getfloat(d, sym("bgfillcolor_angle"), &angle), 0);
    EXPECT_DOUBLE_EQ(angle, 30);
    // Only the angle was set, yet the colour is written as well: once the fill is the object's
    // own, it is saved whole.
    EXPECT_TRUE(dictionary_hasentry(d, sym("bgfillcolor_color1")));
    object_free(d);
    object_free(x);
    object_free(p);
}
