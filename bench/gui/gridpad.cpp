// gridpad: painting a 1,000 × 1,000 grid into a 200 × 200 clip (only the cells the clip
// reaches cost anything), in ms per paint; and one "list" of 1,000 triples, in µs.
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/kel_patcherclasses.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_obex.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"

namespace {

// Mean CPU seconds per call of `f`, after three calls that are not counted. The loop ends once
// `budget` seconds are spent or 100,000 calls are made: with a budget of 0.5, a call of 2 ms runs
// about 250 times. The body runs before the test, so `count` is at least 1 at the division.
// Reading the clock after each call is part of the figure.
template <class F> double perCall(F&& f, double budget) {
    for (int i = 0; i < 3; ++i) f();
    long count = 0;
    const double t0 = kelbench::thread_seconds();
    double spent = 0;
    do {
        f();
        ++count;
        spent = kelbench::thread_seconds() - t0;
    } while (spent < budget && count < 100000);
    return spent / (double)count;
}

} // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI gui;
    obex_init();
    obj2_init();
    kel_patcherclasses_init();
    // Added before the patcher text is loaded, as the gridpad box in it needs its bundle from this
    // folder.
    kel_loader_addfolder((std::string(KEL_BENCH_BINARY_DIR) + "/externals").c_str());
    const std::string doc =
        "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"gridpad\",\"id\":\"obj-1\",\"patching_rect\":[0,0,16002,16002],"
        "\"columns\":1000,\"rows\":1000,\"range\":4}}],\"lines\":[]}}";
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "bench");
    t_jbox* box = p ? jpatcher_getboxfromid(p, gensym("obj-1")) : nullptr;
    t_object* x = box ? jbox_get_object(box) : nullptr;
    // A failed load or a missing box falls through to a null `x`, so one test covers each step.
    // The class name is compared too, so that an object of another class is not measured in
    // gridpad's place.
    if (!x || object_classname(x) != gensym("gridpad")) {
        std::fprintf(stderr, "gridpad: the bundle did not load\n");
        return 1;
    }
    // Some cells on, so both colours are drawn.
    std::vector<t_atom> triples(3000);
    // Neither 7 nor 13 shares a factor with 1000, so each column and each row comes up exactly
    // once. For i = 150 the triple is 50, 950, 1; the values run from 1 to 3, below the range of 4
    // set in the patcher.
    for (long i = 0; i < 1000; ++i) {
        atom_setlong(&triples[(size_t)(3 * i)], (i * 7) % 1000);
        atom_setlong(&triples[(size_t)(3 * i + 1)], (i * 13) % 1000);
        atom_setlong(&triples[(size_t)(3 * i + 2)], 1 + i % 3);
    }
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 200, 200);
    t_jgraphics* g = jgraphics_create(s);
    t_object* view = (t_object*)box;   // any object stands for the view while it paints
    patcherview_set_jgraphics(view, g);
    const double paint = perCall([&] { object_method(x, gensym("paint"), view); }, 0.5);
    const double list = perCall([&] { typedmess(x, gensym("list"), 3000, triples.data()); }, 0.5);
    kelbench::report("paint_1000x1000_clip_ms", paint * 1e3, "ms");
    kelbench::report("list_1000_triples_us", list * 1e6, "us");
    // The view lets go of the context before the context is destroyed, so it is not left with a
    // dangling pointer.
    patcherview_set_jgraphics(view, nullptr);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    object_free(p);
    return 0;
}
