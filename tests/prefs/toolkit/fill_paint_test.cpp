// Painting with fills and styles: a gradient fill by angle, and boxes of a patcher
// painted in the colours of the patcher's style.
#include "tests/graphics/graphics_fixture.h"

#include <cstdio>
#include <string>

#include "patcher/jpatcher.h"
#include "prefs/kel_fill_juce.h"

using namespace gfxtest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The box comes first, so a Tile pointer can also be used as a pointer to its t_jbox. The two
// arrays are reached by byte offset through the attributes set up in init: bgcolor under its own
// name, fill under "bgfillcolor".
struct Tile {
    t_jbox box;
    double bgcolor[4];
    double fill[4];
};
t_class* s_tile = nullptr;

void* tile_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Tile*)object_alloc(s_tile);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) {
        if (x) object_free(x);
        return nullptr;
    }
    // The box gets its pointer back to the tile before jbox_ready is called, so it already has its
    // owner at that point.
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void tile_free(Tile* x) { jbox_free(&x->box); }

// Registers the tile class once per process. Each test calls this first, so a test also works when
// run alone, and the static flag keeps a second call from registering the class again.
void init() {
    static bool done = false;
    if (done) return;
    done = true;
    jpatcher_api_init();
    s_tile = class_new("kstyle_tile", (method)tile_new, (method)tile_free, sizeof(Tile), nullptr, A_GIMME, 0);
    jbox_initclass(s_tile, 0);
    class_addattr(s_tile, attr_offset_array_new("bgcolor", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(Tile, bgcolor)));
    class_attr_addattr_parse(s_tile, "bgcolor", "style", sym("symbol"), 0, "rgba");
    class_attr_setstyle(s_tile, "bgcolor");
    class_addattr(s_tile, attr_offset_array_new("bgfillcolor", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(Tile, fill)));
    class_attr_setstyle(s_tile, "bgfillcolor");
    // This lets the attribute take a fill dictionary as well as plain numbers; the gradient test
    // hands it one.
    class_attr_setfill(s_tile, "bgfillcolor", 0);
    // The name given to class_new and this "box" namespace have to fit the "kelclass" in
    // two_tiles, or the patcher text could not make its boxes.
    class_register(sym("box"), s_tile);
}

t_jpatcher* two_tiles() {
    std::string text = "{\"patcher\":{\"boxes\":["
                       "{\"box\":{\"kelclass\":\"kstyle_tile\",\"id\":\"obj-1\",\"patching_rect\":[0,0,20,20]}},"
                       "{\"box\":{\"kelclass\":\"kstyle_tile\",\"id\":\"obj-2\",\"patching_rect\":[30,0,20,20]}}"
                       "],\"lines\":[]}}";
    // The tiles cover x 0 to 20 and 30 to 50, both y 0 to 20. The tests rely on this: x 10 and 40
    // fall inside a tile, x 25 in the gap. The caller frees the patcher.
    return jpatcher_load_text(text.data(), text.size(), "tiles");
}

// Finds the tile by its position, so the order in which the patcher lists its boxes doesn't
// matter. Returns null if no box starts at x 0.
t_object* left_tile(t_jpatcher* p) {
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (b->patching_rect.x == 0) return jbox_get_object(b);
    return nullptr;
}

// Every box painted at its rectangle with its "bgcolor".
void paint(t_jpatcher* p, Canvas& c) {
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
        t_rect r = b->patching_rect;
        // The colour is asked for by attribute name at each paint, so a style edited between two
        // paints shows in the second.
        jgraphics_attr_fillrect(jbox_get_object(b), c.g, sym("bgcolor"), &r);
    }
}

// Components run from 0 to 1 with alpha fixed at 1: set_colour(sea, 0, 0, 1) shows up as blue 255
// in a painted pixel. The value is set first, then flagged as held by the style.
void set_colour(t_style* s, double r, double g, double b) {
    t_atom av[4];
    atom_setfloat(av, r);
    atom_setfloat(av + 1, g);
    atom_setfloat(av + 2, b);
    atom_setfloat(av + 3, 1);
    style_setvalueof(s, sym("bgcolor"), sym("default"), 4, av);
    inheritab_setflag((t_object*)s, sym("bgcolor"), STYLE_FLAG_HELD, 1, 0);
}

} // namespace

TEST(FillPaint, GradientAt270RunsFromTopToBottom) {
    init();
    t_jpatcher* p = two_tiles();
    ASSERT_NE(p, nullptr);
    t_object* tile = left_tile(p);
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, sym("type"), sym("gradient"));
    t_atom av[4];
    double c1[4] = {0.8, 0.1, 0.2, 1}, c2[4] = {0.1, 0.3, 0.9, 1};
    for (int i = 0; i < 4; ++i) atom_setfloat(av + i, c1[i]);
    dictionary_appendatoms(d, sym("color1"), 4, av);
    for (int i = 0; i < 4; ++i) atom_setfloat(av + i, c2[i]);
    dictionary_appendatoms(d, sym("color2"), 4, av);
    dictionary_appendfloat(d, sym("angle"), 270);
    t_atom fill;
    atom_setobj(&fill, d);
    ASSERT_EQ(object_attr_setvalueof(tile, sym("bgfillcolor"), 1, &fill), 0);
    // The dictionary is gone before anything is painted, so the colours checked below come from
    // what the tile kept when the attribute was set.
    object_free(d);
    Canvas c(10, 100);
    t_rect r{0, 0, 10, 100};
    jgraphics_attr_fillrect(tile, c.g, sym("bgfillcolor"), &r);
    Probe top = c.at(5, 0), bottom = c.at(5, 99), middle = c.at(5, 50);
    // Red falls from 204 to about 26 over 100 rows, roughly 1.8 levels a row. Half a row is about
    // 0.9, so the end pixels are matched to within 1 and not exactly.
    EXPECT_NEAR(top.r, 0.8 * 255, 1);
    EXPECT_NEAR(top.g, 0.1 * 255, 1);
    EXPECT_NEAR(top.b, 0.2 * 255, 1);
    EXPECT_NEAR(bottom.r, 0.1 * 255, 1);
    EXPECT_NEAR(bottom.g, 0.3 * 255, 1);
    EXPECT_NEAR(bottom.b, 0.9 * 255, 1);
    // Halfway down, an even blend gives a red of about 115, well inside the limits of about 66 and
    // 164. A hard change from one colour to the other would land near 204 or 26 and fail.
    EXPECT_GT(middle.r, bottom.r + 40);   // a blend, not a step
    EXPECT_LT(middle.r, top.r - 40);
    object_free(p);
}

TEST(FillPaint, TransformsChangeTheColoursOfAFill) {
    init();
    // Value initialisation leaves gradient at 0, so the first transform works on the solid colour.
    t_fillspec f{};
    f.solid = {0.5, 0.5, 0.5, 1};
    t_dictionary* d = dictionary_new();
    dictionary_appendfloat(d, sym("withalpha"), 0.25);
    fillspec_transform(&f, d);
    EXPECT_DOUBLE_EQ(f.solid.alpha, 0.25);
    object_free(d);
    // With gradient set, the same spec now has color1 and color2 transformed. Both start at red
    // 0.5, so a drop in either can be seen.
    f.gradient = 1;
    f.color1 = f.color2 = {0.5, 0.5, 0.5, 1};
    d = dictionary_new();
    dictionary_appendfloat(d, sym("darker"), 0.5);
    fillspec_transform(&f, d);
    object_free(d);
    EXPECT_LT(f.color1.red, 0.5);
    EXPECT_LT(f.color2.red, 0.5);
    EXPECT_DOUBLE_EQ(f.solid.alpha, 0.25);   // a gradient's solid colour is left alone
}

TEST(FillPaint, BoxesPaintInTheirPatchersStyleColours) {
    init();
    t_jpatcher* p = two_tiles();
    ASSERT_NE(p, nullptr);
    t_style* sea = style_new(sym("sea"));
    set_colour(sea, 0, 0, 1);
    style_store((t_object*)p, sea);
    // The patcher refers to its style by name, so the style is stored under "sea" before the
    // attribute names it.
    object_attr_setsym(p, sym("style"), sym("sea"));
    {
        // A new canvas for each paint keeps pixels of an earlier one from passing for the new
        // result.
        Canvas c(60, 30);
        paint(p, c);
        for (int x : {10, 40}) {
            Probe px = c.at(x, 10);
            EXPECT_EQ(px.b, 255) << x;
            EXPECT_EQ(px.r, 0) << x;
        }
        EXPECT_EQ(c.alpha(25, 10), 0);   // between the boxes
    }
    // Changing the style recolours every box that takes it.
    set_colour(sea, 1, 0, 0);
    {
        Canvas c(60, 30);
        paint(p, c);
        for (int x : {10, 40}) {
            EXPECT_EQ(c.at(x, 10).r, 255) << x;
            EXPECT_EQ(c.at(x, 10).b, 0) << x;
        }
    }
    // A box with a style of its own paints in that one.
    t_style* moss = style_new(sym("moss"));
    set_colour(moss, 0, 1, 0);
    style_store((t_object*)p, moss);
    object_attr_setsym(left_tile(p), sym("style"), sym("moss"));
    {
        Canvas c(60, 30);
        paint(p, c);
        EXPECT_EQ(c.at(10, 10).g, 255);
        // The right tile has no style of its own and still follows the patcher's, which is red
        // since the change above.
        EXPECT_EQ(c.at(40, 10).r, 255);
    }
    object_free(p);
}

TEST(FillPaint, ToolkitFillFromADictionaryTakesItsSize) {
    init();
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, sym("type"), sym("gradient"));
    dictionary_appendfloat(d, sym("angle"), 270);
    dictionary_appendfloat(d, sym("width"), 10);
    dictionary_appendfloat(d, sym("height"), 100);
    juce::FillType f;
    jgraphics_filltype_from_dictionary(d, 0, 0, 1, 1, &f);
    ASSERT_TRUE(f.isGradient());
    // The dictionary's 10 by 100 wins over the 1 by 1 passed in the call. At 270 degrees the line
    // runs down the middle, from y 0 to y 100 at x = 10 / 2 = 5; the passed size would have ended
    // it at y 1.
    EXPECT_FLOAT_EQ(f.gradient->point1.y, 0.f);
    EXPECT_FLOAT_EQ(f.gradient->point2.y, 100.f);
    EXPECT_FLOAT_EQ(f.gradient->point2.x, 5.f);
    dictionary_appendsym(d, sym("type"), sym("color"));
    // The same FillType is filled again, so a gradient left from the first call must give way to a
    // plain colour.
    jgraphics_filltype_from_dictionary(d, 0, 0, 1, 1, &f);
    EXPECT_TRUE(f.isColour());
    object_free(d);
}
