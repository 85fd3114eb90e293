// Painting a captionkey whose 200-character text must be fitted into a 60-pixel box:
// every paint measures and shortens the text one character at a time. µs per paint.
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/kel_patcherclasses.h"

#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_obex.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"

namespace {

// CPU time of the painting thread: other work on a shared machine does not count.
double threadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

} // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI gui;
    obex_init();
    obj2_init();
    kel_patcherclasses_init();
    kel_loader_addfolder((std::string(KEL_BENCH_BINARY_DIR) + "/externals").c_str());
    std::string text;
    for (int i = 0; i < 200; ++i) text += (char)('a' + i % 26);
    std::string doc = "{\"patcher\":{\"appversion\":{\"modernui\":1},\"boxes\":[{\"box\":{\"kelclass\":\"captionkey\",\"id\":\"obj-1\","
                      "\"patching_rect\":[0,0,60,20],\"fontname\":\"DejaVu Sans\",\"fontsize\":12,\"text\":\"" + text + "\"}}],\"lines\":[]}}";
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "bench");
    t_jbox* box = p ? jpatcher_getboxfromid(p, gensym("obj-1")) : nullptr;
    t_object* x = box ? jbox_get_object(box) : nullptr;
    if (!x || object_classname(x) != gensym("captionkey")) {
        std::fprintf(stderr, "captionkey: the bundle did not load\n");
        return 1;
    }
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 60, 20);
    t_jgraphics* g = jgraphics_create(s);
    t_object* view = (t_object*)box;   // any object stands for the view while it paints
    patcherview_set_jgraphics(view, g);
    for (int i = 0; i < 20; ++i) object_method(x, gensym("paint"), view);
    long count = 0;
    const double t0 = threadSeconds();
    double spent = 0;
    do {
        object_method(x, gensym("paint"), view);
        ++count;
        spent = threadSeconds() - t0;
    } while (spent < 0.3 && count < 100000);
    std::printf("paint_fit_200_chars_us %.1f us\n", spent * 1e6 / (double)count);
    patcherview_set_jgraphics(view, nullptr);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    object_free(p);
    return 0;
}
