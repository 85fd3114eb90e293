// The rovi controls: one drag delta on a dial through the parameter system to its outlet
// (nothing listening), and one paint of a tab selector of 64 tabs. µs each.
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/kel_patcherclasses.h"

#include <string>

#include "bench_util.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_obex.h"
#include "media/dsp/kel_dsp.h"
#include "objects/kel_objects.h"
#include "params/kel_params.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_textfield.h"

namespace {

// Finds the object of box `id` and returns it only if its class is `cls`. A null patcher, an
// unknown id and another class all give null, so main needs a single test for both controls.
t_object* control(t_jpatcher* p, const char* id, const char* cls) {
    t_jbox* b = p ? jpatcher_getboxfromid(p, gensym(id)) : nullptr;
    t_object* x = b ? jbox_get_object(b) : nullptr;
    return x && object_classname(x) == gensym(cls) ? x : nullptr;
}

// µs per call of `step`, on this thread's CPU time, after a warm-up.
template <class F> double per_call_us(F step) {
    // The warm-up passes 0 to 49 and the timed loop starts from 0 again. As 50 is even, a step
    // that alternates on odd and even numbers carries on in turn across the join.
    for (int i = 0; i < 50; ++i) step(i);
    long count = 0;
    const double t0 = kelbench::thread_seconds();
    double spent = 0;
    do {
        // Passes the number of the call and counts it at once. The test comes after the body, so
        // `count` is at least 1 at the division; the loop ends after 0.3 seconds of CPU time or a
        // million calls.
        step(count++);
        spent = kelbench::thread_seconds() - t0;
    } while (spent < 0.3 && count < 1000000);
    return spent * 1e6 / (double)count;
}

} // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI gui;
    obex_init();
    obj2_init();
    kel_patcherclasses_init();
    textfield_initclass();
    parameter_init();
    z_sysinit(0);
    kel_loader_addfolder((std::string(KEL_BENCH_BINARY_DIR) + "/externals").c_str());
    // Both class names are entered with the one bundle name, roviwidgets, before the patcher text
    // that uses them is loaded.
    for (const char* c : {"rovi.dial", "rovi.tab"}) nametab_add(gensym(c), gensym("roviwidgets"), gensym("roviwidgets"), nullptr);
    std::string names;
    // Builds the inside of a JSON array: i = 0 adds "t0" in quotes, and each later pass puts a
    // comma in front of its name. The list becomes the tab's parameter_enum below, one name for
    // each of the 64 tabs.
    for (int i = 0; i < 64; ++i) names += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
    std::string doc = "{\"patcher\":{\"boxes\":["
                      "{\"box\":{\"kelclass\":\"rovi.dial\",\"id\":\"d\",\"patching_rect\":[0,0,41,47],\"parameter_enable\":1,"
                      "\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"d\"}}}},"
                      "{\"box\":{\"kelclass\":\"rovi.tab\",\"id\":\"t\",\"patching_rect\":[0,60,640,80],\"parameter_enable\":1,"
                      "\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"t\",\"parameter_enum\":[" +
                      names + "]}}}}],\"lines\":[]}}";
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "bench");
    t_object* dial = control(p, "d", "rovi.dial");
    t_object* tab = control(p, "t", "rovi.tab");
    if (!dial || !tab) {
        std::fprintf(stderr, "rovi: the bundle did not load\n");
        return 1;
    }
    // The dial's own box serves as the view for both controls, so the tab paints through it as
    // well.
    t_object* view = (t_object*)jpatcher_getboxfromid(p, gensym("d")); // any object stands for the view
    t_atom start;
    atom_setfloat(&start, 64.0);
    // Sets the dial to 64 before the drags, so that they do not depend on the value it was loaded
    // with.
    object_method_typed(dial, gensym("float"), 1, &start, nullptr);
    // Up and down by a pixel in turn, so the value never sticks at an end.
    kelbench::report("dial_drag_to_outlet_us", per_call_us([&](long i) {
                         // Call 0 moves by -1 and call 1 by +1, so every two calls add up to no
                         // movement and the drag stays within a pixel of where it began.
                         t_pt d{0, (i & 1) ? 1.0 : -1.0};
                         object_method(dial, gensym("mousedragdelta"), view, d, (void*)0);
                     }),
                     "us");

    // The size matches the tab's patching_rect, 640 by 80, so no tab falls outside the surface.
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 640, 80);
    t_jgraphics* g = jgraphics_create(s);
    // Paint finds its context through the view, so this has to come before the first paint. The
    // drags above ran without a context.
    patcherview_set_jgraphics(view, g);
    object_method(tab, gensym("int"), 7L);
    kelbench::report("tab_paint_64_us", per_call_us([&](long) { object_method(tab, gensym("paint"), view); }), "us");
    // Cleared before the context is destroyed, as the view is a box that lives on until the
    // patcher is freed.
    patcherview_set_jgraphics(view, nullptr);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    object_free(p);
    return 0;
}
