// The poplist box: µs to paint a 512-character item in a 100-pixel box the first time
// (its truncation measured character by character) and again unchanged (from the kept
// truncation), and ms to fill the list from a folder of 10,000 files.
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/kel_patcherclasses.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_util.h"
#include "files/kel_fileformat.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"

namespace {

// A bare object that stands for the view: it only has to carry the graphics context that paint
// draws to. The static initialiser registers the class on the first call and not again.
t_object* make_view() {
    static t_class* c = [] {
        t_class* k = class_new("benchpop_view", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

// Sends `sel` with two atoms, the number 0 and then `arg` as a symbol. The 0 is fixed, so a
// setitem goes to item 0.
void send(t_object* x, const char* sel, const std::string& arg) {
    t_atom a[2];
    atom_setlong(a, 0);
    atom_setsym(a + 1, gensym(arg.c_str()));
    object_method_typed(x, gensym(sel), 2, a, nullptr);
}

} // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI toolkit;
    obex_init();
    kel_patcherclasses_init();
    fileformat_init();
    kel_loader_addfolder((std::string(KEL_BENCH_BINARY_DIR) + "/externals").c_str());
    std::string doc = "{\"patcher\":{\"appversion\":{\"modernui\":1},\"boxes\":[{\"box\":{\"kelclass\":\"poplist\",\"id\":\"obj-1\","
                      "\"patching_rect\":[0,0,100,24]}}],\"lines\":[]}}";
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "poplist bench");
    t_jbox* b = p ? jpatcher_getboxfromid(p, gensym("obj-1")) : nullptr;
    t_object* x = b ? jbox_get_object(b) : nullptr;
    if (!x) {
        std::fprintf(stderr, "no poplist: the bundle was not found\n");
        return 1;
    }
    t_object* view = make_view();
    // The same 100 by 24 as the box's patching_rect above, so that the whole box is drawn.
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 100, 24);
    t_jgraphics* g = jgraphics_create(s);
    patcherview_set_jgraphics(view, g);
    // Comes before the loop, as the setitem there addresses an item that is already in the list.
    object_method_typed(x, gensym("append"), 0, nullptr, nullptr);
    const int rounds = 20;
    double first = 0, again = 0;
    for (int i = 0; i < rounds; ++i) {
        // The letter changes each round, from 'a' in the first to 't' in the twentieth, so a
        // truncation kept from the round before does not fit the new text and the first paint has
        // to measure again.
        std::string text(511, 'a' + char(i % 26));
        send(x, "setitem", text);
        auto t0 = kelbench::clock::now();
        object_method(x, gensym("paint"), view);
        first += kelbench::seconds_since(t0);
        t0 = kelbench::clock::now();
        // A hundred repaints of the unchanged item, then divided by 100: each round adds one
        // average paint to `again`, as it adds one single paint to `first`. Both sums can then be
        // divided by `rounds`.
        for (int k = 0; k < 100; ++k) object_method(x, gensym("paint"), view);
        again += kelbench::seconds_since(t0) / 100;
    }
    kelbench::report("paint_long_item_first_us", first / rounds * 1e6, "us");
    kelbench::report("paint_long_item_again_us", again / rounds * 1e6, "us");

    namespace fs = std::filesystem;
    // The process id in the name keeps two runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("kel_bench_poplist_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Each stream is a temporary: it creates an empty file and closes it at the end of the
    // statement, so the 10,000 files are not open together.
    for (int i = 0; i < 10000; ++i) std::ofstream(dir / ("file" + std::to_string(i) + ".txt"));
    object_attr_setsym(x, gensym("prefix"), gensym((dir.string() + "/").c_str()));
    // Starts far above any real time, so the first run replaces it. The figure reported is the
    // fastest of three, not a median.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t0 = kelbench::clock::now();
        object_method(x, gensym("populate"));
        best = std::min(best, kelbench::seconds_since(t0));
    }
    // A wrong count only prints a warning; the time is still reported, so look at stderr before
    // comparing figures.
    if (object_attr_getlong(x, gensym("itemcount")) != 10000) std::fprintf(stderr, "populate found the wrong count\n");
    kelbench::report("populate_10000_files_ms", best * 1e3, "ms");
    fs::remove_all(dir);
    patcherview_set_jgraphics(view, nullptr);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    object_free(p);
    object_free(view);
    return 0;
}
