// Reading a style colour the way every paint does: a box that holds no colour of
// its own, whose style takes the colour from the style it is based on.
#include "bench_util.h"
#include "app/kel_patcherclasses.h"

#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

// Times how long a box takes to read a colour that its style only inherits. It builds a patcher
// with one tile box, stores a coloured style "base" under no owner and a colourless "child" based
// on it under the patcher, and names "child" on the box. The timed reads go through the attribute
// interface, and the sum they leave shows whether the colour really came from "base".
struct Tile {
    // Stays the first member: a Tile pointer is also used as a t_object pointer.
    t_jbox box;
    double bgcolor[4];
};
t_class* s_tile;

void* tile_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Tile*)object_alloc(s_tile);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void tile_free(Tile* x) { jbox_free(&x->box); }

t_style* style_with(const char* name, const char* parent, bool colour) {
    t_style* s = style_new(gensym(name));
    if (parent) s->parentstyle = gensym(parent);
    if (colour) {
        t_atom av[4];
        // Gives 0, 0.25, 0.5 and 0.75; main adds up the fourth value of each read and checks
        // against 0.75.
        for (int i = 0; i < 4; ++i) atom_setfloat(av + i, 0.25 * i);
        style_setvalueof(s, gensym("bgcolor"), gensym("default"), 4, av);
        inheritab_setflag((t_object*)s, gensym("bgcolor"), STYLE_FLAG_HELD, 1, 0);
    }
    return s;
}

} // namespace

int main() {
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    s_tile = class_new("bench_tile", (method)tile_new, (method)tile_free, sizeof(Tile), nullptr, A_GIMME, 0);
    jbox_initclass(s_tile, 0);
    class_addattr(s_tile, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(Tile, bgcolor)));
    class_attr_setstyle(s_tile, "bgcolor");
    class_register(gensym("box"), s_tile);
    std::string text = "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"bench_tile\",\"id\":\"obj-1\","
                       "\"patching_rect\":[0,0,20,20]}}],\"lines\":[]}}";
    t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "bench");
    if (!p) return 1;
    t_object* tile = jbox_get_object(jpatcher_get_firstobject(p));
    style_store(nullptr, style_with("base", nullptr, true));
    style_store((t_object*)p, style_with("child", "base", false));
    object_attr_setsym(tile, gensym("style"), gensym("child"));
    t_symbol* bgcolor = gensym("bgcolor");
    double sum = 0;
    auto read = [&] {
        double c[4];
        object_attr_getdouble_array(tile, bgcolor, 4, c);
        sum += c[3];
    };
    // Untimed warm-up reads, which still count towards the sum.
    for (int i = 0; i < 10000; ++i) read();
    // The best of twenty rounds: other programs on the machine only ever add time.
    const long n = 50000;
    double s = 1e9;
    for (int round = 0; round < 20; ++round) {
        auto t0 = kelbench::clock::now();
        for (long i = 0; i < n; ++i) read();
        s = std::min(s, kelbench::seconds_since(t0));
    }
    kelbench::keep(sum);
    // Exact comparison works because 0.75 and its multiples have exact binary forms: 1,010,000
    // reads must give 757,500.
    if (sum != 0.75 * (20 * n + 10000)) {
        std::fprintf(stderr, "styles: the colour did not come from the base style\n");
        return 1;
    }
    kelbench::report("inherited_colour_read_ns", s / n * 1e9, "ns");
    object_free(p);
    return 0;
}
